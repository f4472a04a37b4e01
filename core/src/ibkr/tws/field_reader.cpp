/*
 * Turns the text fields of one message into typed values, front to back, and remembers the first
 * thing that goes wrong. The typed readers get their field through take(), which moves next_ on by
 * one, and then parse it. After a failure take() yields nothing, so later reads return empty or
 * zero values and a decoder can run to its end without checking each step. Callers must therefore
 * ask finish() before using the values; it also rejects fields left unread.
 */
#include "ibkr/tws/field_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vellix_core::ibkr::tws {
namespace {

constexpr std::string_view kUnsetInt = "2147483647";
constexpr std::string_view kUnsetLong = "9223372036854775807";
constexpr std::string_view kUnsetDouble = "1.7976931348623157E308";

bool is_unset(std::string_view s) {
  // Compared as text before any parsing, so a placeholder in one of these exact spellings never
  // turns into a huge number.
  return s.empty() || s == kUnsetInt || s == kUnsetLong || s == kUnsetDouble;
}

template <typename Int>
std::optional<Int> parse_int(std::string_view s) {
  Int value{};
  const auto* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value);
  // The whole field must be used up: "12x" stops early and is refused. from_chars also takes no
  // leading space or plus sign.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view s) {
  double value = 0.0;
  const auto* end = s.data() + s.size();
  // Accepts forms such as 1.5 and 1e5. "inf" parses as well, which is why decimal() tests for it
  // separately.
  const auto [ptr, ec] = std::from_chars(s.data(), end, value, std::chars_format::general);
  // NaN is refused: no TWS number means "not a number", and one would poison every sum.
  if (ec != std::errc{} || ptr != end || std::isnan(value)) return std::nullopt;
  return value;
}

}  // namespace

// Makes field text fit for an error message: quotes and backslashes are escaped, and bytes outside
// printable ASCII appear as \x and two hex digits. The limit counts input bytes, so the result can
// be longer than 40 characters.
std::string quoted_field(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  if (text.size() > kShown) out += "...";
  out += '"';
  return out;
}

void FieldReader::fail_at(std::size_t index, const char* name, std::string_view reason) {
  // The first error is kept, since later ones are mostly its consequences.
  if (failed_) return;
  failed_ = true;
  // Fields are numbered from 1, the message id being field 1.
  error_ = fmt::format("malformed {} message: field {} ({}): {}", message_, index + 1, name, reason);
}

void FieldReader::fail(const char* name, std::string_view reason) {
  // take() has already moved on, so the field at fault is the one before next_. After the third
  // field is taken, next_ is 3, the index is 2 and the text says field 3.
  fail_at(next_ == 0 ? 0 : next_ - 1, name, reason);
}

std::optional<std::string_view> FieldReader::take(const char* name) {
  if (failed_) return std::nullopt;
  if (next_ >= fields_.size()) {
    fail_at(next_, name, "missing");
    return std::nullopt;
  }
  return fields_[next_++];
}

// A missing field and an empty one both give an empty view; the missing one also marks the reader
// as failed.
std::string_view FieldReader::view(const char* name) { return take(name).value_or(std::string_view{}); }

std::int32_t FieldReader::int32(const char* name) {
  const auto s = take(name);
  // An empty field counts as 0 and is no error. The unset placeholders are not recognised here;
  // int32_or_unset() does that.
  if (!s || s->empty()) return 0;
  const auto v = parse_int<std::int32_t>(*s);
  if (!v) fail(name, "not a whole number: " + quoted_field(*s));
  return v.value_or(0);
}

std::int64_t FieldReader::int64(const char* name) {
  const auto s = take(name);
  if (!s || s->empty()) return 0;
  const auto v = parse_int<std::int64_t>(*s);
  if (!v) fail(name, "not a whole number: " + quoted_field(*s));
  return v.value_or(0);
}

std::optional<std::int32_t> FieldReader::int32_or_unset(const char* name) {
  const auto s = take(name);
  if (!s || is_unset(*s)) return std::nullopt;
  const auto v = parse_int<std::int32_t>(*s);
  if (!v) fail(name, "not a whole number: " + quoted_field(*s));
  return v;
}

std::optional<double> FieldReader::number_or_unset(const char* name) {
  const auto s = take(name);
  if (!s || is_unset(*s)) return std::nullopt;
  const auto v = parse_double(*s);
  if (!v) fail(name, "not a number: " + quoted_field(*s));
  return v;
}

// For fields where unset may be read as 0.0. Use number_or_unset() where the difference matters.
double FieldReader::number(const char* name) { return number_or_unset(name).value_or(0.0); }

double FieldReader::decimal(const char* name) {
  const auto s = take(name);
  // Besides the usual placeholders, the smallest 64-bit integer is also taken as "no quantity".
  if (!s || is_unset(*s) || *s == "-9223372036854775808") return 0.0;
  const auto v = parse_double(*s);
  if (!v || std::isinf(*v)) fail(name, "not a quantity: " + quoted_field(*s));
  return v.value_or(0.0);
}

bool FieldReader::boolean(const char* name) {
  const auto s = take(name);
  if (!s || s->empty() || *s == "0") return false;
  if (*s == "1") return true;
  fail(name, "not 0 or 1: " + quoted_field(*s));
  return false;
}

// Reads a list length and checks it against the fields that remain, so callers can reserve and
// loop on the result. `fields_each` is the least number of fields one entry takes.
std::size_t FieldReader::count(const char* name, std::size_t fields_each) {
  const auto s = take(name);
  if (!s || s->empty()) return 0;
  const auto v = parse_int<std::int32_t>(*s);
  if (!v) {
    fail(name, "not a whole number: " + quoted_field(*s));
    return 0;
  }
  const std::size_t left = fields_.size() - next_;
  // With 5 fields left, a count of 3 at 2 fields each needs 6 and fails. The negative test comes
  // first because the cast would turn -1 into a huge number.
  if (*v < 0 || static_cast<std::size_t>(*v) * fields_each > left) {
    fail(name, fmt::format("count {} does not fit the {} fields left", *v, left));
    return 0;
  }
  return static_cast<std::size_t>(*v);
}

bool FieldReader::finish() {
  if (failed_) return false;
  // Leftover fields mean the decoder and the server disagree about the layout, so values already
  // read may be misplaced and the message is refused.
  if (next_ != fields_.size()) {
    fail_at(next_, "end", fmt::format("{} unexpected field(s) after the last one", fields_.size() - next_));
    return false;
  }
  return true;
}

}  // namespace vellix_core::ibkr::tws
