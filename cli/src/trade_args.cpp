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
  if (!args.price && (args.order_type == "LIMIT" || args.order_type == "STOP_LIMIT")) {
    return UsageError{fmt::format("--price is required for a {} order", args.order_type)};
  }
  if (args.price && args.order_type == "MARKET") {
    return UsageError{"--price does not apply to a MARKET order"};
  }
  if (args.price && args.order_type == "STOP") {
    return UsageError{"--price does not apply to a STOP order: its trigger is --stop-price"};
  }
  if (args.price && (args.order_type == "TRAIL" || args.order_type == "TRAIL_LIMIT")) {
    return UsageError{fmt::format(
        "--price does not apply to a {} order: its initial stop is --stop-price{}",
        args.order_type, args.order_type == "TRAIL_LIMIT" ? ", its limit --limit-offset" : "")};
  }
  return std::nullopt;
}

namespace {

// The option that sets each field a ticket check can name.
std::string_view option_of(std::string_view field) {
  if (field == "symbol") return "SYMBOL";
  if (field == "quantity") return "QUANTITY";
  if (field == "limit price") return "--price";
  if (field == "stop price") return "--stop-price";
  if (field == "trailing amount") return "--trail or --trail-percent";
  if (field == "trailing percent") return "--trail-percent";
  if (field == "limit offset") return "--limit-offset";
  if (field == "take profit") return "--take-profit";
  if (field == "stop loss") return "--stop-loss";
  if (field == "exit time in force") return "--exit-tif";
  if (field == "time in force") return "--tif";
  return field;
}

}  // namespace

Checked<vellix_core::types::OrderTicket> ticket_from_args(const PlaceArgs& args) {
  namespace types = vellix_core::types;
  types::OrderTicket ticket;
  ticket.symbol = args.symbol;
  const auto side = types::parse_order_side(args.side);
  if (!side) return refused("SIDE", "BUY or SELL", args.side);
  ticket.side = *side;
  const auto type = types::parse_order_type(args.order_type);
  if (!type) {
    return refused("--type", "MARKET, LIMIT, STOP, STOP_LIMIT, TRAIL or TRAIL_LIMIT", args.order_type);
  }
  ticket.type = *type;
  const auto tif = types::parse_time_in_force(args.time_in_force);
  if (!tif) return refused("--tif", "DAY, GTC, IOC or FOK", args.time_in_force);
  ticket.time_in_force = *tif;
  if (args.exit_time_in_force) {
    const auto exit_tif = types::parse_time_in_force(*args.exit_time_in_force);
    if (!exit_tif || (*exit_tif != types::TimeInForce::Day && *exit_tif != types::TimeInForce::Gtc)) {
      return refused("--exit-tif", "DAY or GTC", *args.exit_time_in_force);
    }
    if (!args.take_profit && !args.stop_loss) {
      return UsageError{"--exit-tif applies only to a bracket's exits (--take-profit, --stop-loss)"};
    }
    ticket.exit_time_in_force = *exit_tif;
  }
  ticket.quantity = args.quantity;
  ticket.limit_price = args.price;
  ticket.stop_price = args.stop_price;
  ticket.trail_amount = args.trail_amount;
  ticket.trail_percent = args.trail_percent;
  ticket.limit_offset = args.limit_offset;
  ticket.position_effect = args.position_effect;
  ticket.instrument_id = args.instrument_id;
  ticket.take_profit = args.take_profit;
  ticket.stop_loss = args.stop_loss;
  if (auto fault = types::check_ticket(ticket, types::TicketLimits{})) {
    return UsageError{fmt::format("{} ({})", fault->text, option_of(fault->field))};
  }
  return ticket;
}

std::optional<UsageError> check_order_id(std::string_view name, std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!all_digits(text) || ec != std::errc() || end != text.data() + text.size()) {
    return refused(name, "an order id in decimal digits", text);
  }
  return std::nullopt;
}

}  // namespace vellix_cli

namespace vellix_cli {

std::optional<UsageError> check_ibkr_order_id(std::string_view name, std::string_view text) {
  if (auto problem = check_order_id(name, text)) return problem;
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return UsageError{fmt::format("{} must be an IBKR order id (at most {}), got '{}'", name,
                                  std::numeric_limits<std::int32_t>::max(), text)};
  }
  return std::nullopt;
}

}  // namespace vellix_cli
