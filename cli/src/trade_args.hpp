// The arguments of the trading commands as plain records, and the checks that turn the typed
// texts into them. Everything here is pure: nothing connects, nothing is printed, so a bad
// argument is refused before any broker is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "records/order_ticket.hpp"

namespace vellix_cli {

struct PlaceArgs {
  std::string symbol;
  // "BUY" or "SELL": the side carries the direction, the quantity is always above zero.
  std::string side;
  double quantity = 0.0;
  std::string order_type = "LIMIT";
  std::optional<double> price;
  std::string time_in_force = "DAY";
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
  // A STOP's or STOP_LIMIT's trigger; a trailing order's initial stop.
  std::optional<double> stop_price;
  std::optional<double> trail_amount;
  std::optional<double> trail_percent;
  std::optional<double> limit_offset;
  // Either makes a bracket.
  std::optional<double> take_profit;
  std::optional<double> stop_loss;
  std::optional<std::string> exit_time_in_force;
};

struct CancelArgs {
  std::string account_id;
  std::string order_chain_id;
};

struct ModifyArgs {
  std::string account_id;
  std::string order_chain_id;
  vellix_core::types::OrderChange change;
};

struct ProtectArgs {
  std::string position_code;
  std::string symbol;
  vellix_core::types::ProtectionChange change;
};

struct CancelAllArgs {
  // Every working order of the current account when absent.
  std::optional<std::string> symbol;
};

struct CloseArgs {
  std::string position_code;
  std::string symbol;
};

struct ListenArgs {
  std::int64_t seconds = 10;
};

struct QuotesArgs {
  std::vector<std::string> symbols;
  ListenArgs listen;
  // --reconnect: go on across lost connections.
  bool reconnect = false;
};

struct LocateArgs {
  std::string symbol;
  std::int64_t quantity = 0;
  ListenArgs listen;
};

struct LocateIdArgs {
  std::string locate_id;
  ListenArgs listen;
};

// A refused argument: the message names it as the user wrote it ("QUANTITY", "--price").
struct UsageError {
  std::string message;
  friend bool operator==(const UsageError&, const UsageError&) = default;
};

// The value, or why the typed text cannot be one.
template <typename T>
using Checked = vellix_core::BasicResult<T, UsageError>;

// A finite number above zero, written in decimal ("10", "2.5", "1e3"). "nan", "inf", "0",
// "-5", "ten", "0x10" and texts with spaces are refused.
Checked<double> parse_positive_number(std::string_view name, std::string_view text);

// A whole number above zero in decimal digits that fits 64 bits ("100"; not "1.0" or "+1").
Checked<std::int64_t> parse_positive_count(std::string_view name, std::string_view text);

// A whole number of 0 or more in decimal digits. Values past what a clock can count are
// accepted and capped when waiting.
Checked<std::int64_t> parse_seconds(std::string_view name, std::string_view text);

// BUY or SELL in any letter case, returned in capitals: brokers compare the side exactly and
// treat anything but their exact word as the other direction, so only these two may pass.
Checked<std::string> parse_side(std::string_view name, std::string_view text);

// Order type and time in force in capitals ("limit" -> "LIMIT"): brokers compare them exactly,
// and a lower-case word would silently become another kind of order.
std::string upper_case(std::string_view text);

// The price rules of an order ticket, once everything else is read: a LIMIT or STOP_LIMIT
// order needs a price; a MARKET order takes none (it would be dropped without a word), nor do
// a STOP or a trailing order, whose trigger is --stop-price.
std::optional<UsageError> check_price_for_type(const PlaceArgs& args);

// The ticket the arguments stand for, checked as the core checks every ticket: an unknown
// type or time in force, GTD, and an incomplete or contradictory ticket are refused naming the
// option. The confirmation shows this ticket and the same value is sent.
Checked<vellix_core::types::OrderTicket> ticket_from_args(const PlaceArgs& args);

// An order id as both brokers write them, decimal digits that fit 64 bits: refused before
// anything connects rather than sent for the broker to puzzle over.
std::optional<UsageError> check_order_id(std::string_view name, std::string_view text);

// TWS numbers its orders in 32 bits: a longer id cannot be one of its orders.
std::optional<UsageError> check_ibkr_order_id(std::string_view name, std::string_view text);

}  // namespace vellix_cli
