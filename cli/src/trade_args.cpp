// Checks of the typed trading arguments. Numbers are read with std::from_chars: no locale, no
// leading spaces or signs accepted behind the user's back, and the whole text must be used.
#include "trade_args.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

namespace vellix_cli {

namespace {

// The empty test is needed because std::all_of is true for an empty range. Refusing everything but
// digits also keeps out the minus sign, which std::from_chars would read for a signed integer.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

UsageError refused(std::string_view name, std::string_view expected, std::string_view text) {
  return UsageError{fmt::format("{} must be {}, got '{}'", name, expected, text)};
}

}  // namespace

Checked<double> parse_positive_number(std::string_view name, std::string_view text) {
  constexpr std::string_view expected = "a finite number above zero";
  // from_chars would take "-5" and "-inf"; a sign never belongs in these arguments.
  if (text.empty() || text.front() == '-' || text.front() == '+') {
    return refused(name, expected, text);
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Each test stops a different text: "1e999" sets ec, "0x10" is read as 0 and leaves end at the
  // x, "nan" and "inf" parse but are not finite, and "0" fails the last comparison.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      !(value > 0.0)) {
    return refused(name, expected, text);
  }
  return value;
}

Checked<std::int64_t> parse_positive_count(std::string_view name, std::string_view text) {
  constexpr std::string_view expected = "a whole number above zero";
  std::int64_t value = 0;
  if (!all_digits(text)) return refused(name, expected, text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still fail here: "0" and "000" parse to 0, and a number past the 64-bit range
  // sets ec.
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) {
    return refused(name, expected, text);
  }
  return value;
}

Checked<std::int64_t> parse_seconds(std::string_view name, std::string_view text) {
  if (!all_digits(text)) return refused(name, "a whole number of 0 or more", text);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // On overflow from_chars leaves value at 0, so without this line a huge number of seconds would
  // turn into no listening at all.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  return value;
}

Checked<std::string> parse_side(std::string_view name, std::string_view text) {
  std::string side = upper_case(text);
  // The refusal quotes the text as typed, not the capitals: "Long" is reported as 'Long'.
  if (side != "BUY" && side != "SELL") return refused(name, "BUY or SELL", text);
  return side;
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change; digits, underscores and the bytes of other characters pass
    // through, whatever the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::optional<UsageError> check_price_for_type(const PlaceArgs& args) {
  // The comparison is exact, so order_type must already be in capitals. Types other than the three
  // named here pass with or without a price.
  if (!args.price && (args.order_type == "LIMIT" || args.order_type == "STOP_LIMIT")) {
    return UsageError{fmt::format("--price is required for a {} order", args.order_type)};
  }
  if (args.price && args.order_type == "MARKET") {
    return UsageError{"--price does not apply to a MARKET order"};
  }
  return std::nullopt;
}

}  // namespace vellix_cli
