// OrderTicket: the one order vocabulary of the core. Every front end builds a ticket, shows it
// field by field, checks it, and hands the same value to the broker, so what a confirmation
// shows is what goes on the wire. The words and their broker wire names live here, once.
//
//   OrderTicket t{.symbol = "AAPL", .side = OrderSide::Sell, .type = OrderType::Stop,
//                 .quantity = 100, .stop_price = 170.0};
//   if (auto refused = check_ticket(t, TicketLimits{})) show(refused->text);  // names the field
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vellix_core::types {

enum class OrderSide { Buy, Sell };
enum class OrderType { Market, Limit, Stop, StopLimit, Trail, TrailLimit };
// GTD needs an expiry that a ticket does not carry: it is a word the parser knows so that it
// can be refused by name, never sent.
enum class TimeInForce { Day, Gtc, Ioc, Fok, Gtd };

struct OrderTicket {
  std::string symbol;
  OrderSide side = OrderSide::Buy;
  OrderType type = OrderType::Limit;
  TimeInForce time_in_force = TimeInForce::Day;
  double quantity = 0.0;
  // LIMIT and STOP_LIMIT: the limit price.
  std::optional<double> limit_price;
  // STOP and STOP_LIMIT: the trigger; TRAIL and TRAIL_LIMIT: the initial stop (optional).
  std::optional<double> stop_price;
  // TRAIL and TRAIL_LIMIT: exactly one of the two.
  std::optional<double> trail_amount;
  std::optional<double> trail_percent;
  // TRAIL_LIMIT: the limit's distance from the moving stop.
  std::optional<double> limit_offset;
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
  // A bracket: exits attached to the entry, on the other side, for the same quantity.
  std::optional<double> take_profit;
  std::optional<double> stop_loss;
  // The exits' time in force; the entry's when absent.
  std::optional<TimeInForce> exit_time_in_force;

  bool is_bracket() const noexcept { return take_profit.has_value() || stop_loss.has_value(); }
  TimeInForce exits_time_in_force() const noexcept {
    return exit_time_in_force.value_or(time_in_force);
  }

  friend bool operator==(const OrderTicket&, const OrderTicket&) = default;
};

// A change to a working order: only the fields given change, everything else of the order as
// the broker last reported it stays.
struct OrderChange {
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  std::optional<double> trail_amount;
  std::optional<double> trail_percent;
  std::optional<double> quantity;

  bool empty() const noexcept {
    return !limit_price && !stop_price && !trail_amount && !trail_percent && !quantity;
  }
  friend bool operator==(const OrderChange&, const OrderChange&) = default;
};

// Exits to set, move or remove on an open position.
struct ProtectionChange {
  std::optional<double> stop_loss;
  std::optional<double> take_profit;
  bool remove_stop_loss = false;
  bool remove_take_profit = false;

  bool empty() const noexcept {
    return !stop_loss && !take_profit && !remove_stop_loss && !remove_take_profit;
  }
  friend bool operator==(const ProtectionChange&, const ProtectionChange&) = default;
};

// The words, as users and the DXtrade platform write them ("BUY", "STOP_LIMIT", "GTC").
[[nodiscard]] std::string_view side_word(OrderSide side) noexcept;
[[nodiscard]] std::string_view order_type_word(OrderType type) noexcept;
[[nodiscard]] std::string_view time_in_force_word(TimeInForce tif) noexcept;
[[nodiscard]] OrderSide opposite(OrderSide side) noexcept;

// The words back, in any letter case; nothing for any other text (never a default: an unknown
// word must not turn into an order of another kind).
[[nodiscard]] std::optional<OrderSide> parse_order_side(std::string_view text);
[[nodiscard]] std::optional<OrderType> parse_order_type(std::string_view text);
[[nodiscard]] std::optional<TimeInForce> parse_time_in_force(std::string_view text);

// TWS's names of the order types ("MKT", "LMT", "STP", "STP LMT", "TRAIL", "TRAIL LIMIT") and
// back from what an OPEN_ORDER carries.
[[nodiscard]] std::string_view tws_order_type(OrderType type) noexcept;
[[nodiscard]] std::optional<OrderType> order_type_from_tws(std::string_view text);

// Which prices a type needs and which it may carry.
[[nodiscard]] bool needs_limit_price(OrderType type) noexcept;  // LIMIT, STOP_LIMIT
[[nodiscard]] bool needs_stop_price(OrderType type) noexcept;   // STOP, STOP_LIMIT
[[nodiscard]] bool is_trailing(OrderType type) noexcept;        // TRAIL, TRAIL_LIMIT

// What a broker allows beyond the ticket's own consistency.
struct TicketLimits {
  // The longest symbol the broker takes.
  std::size_t max_symbol_length = 32;
};

// Why a ticket cannot be sent: the field as users know it ("stop price", "take profit") and a
// sentence that names it and the figures.
struct TicketFault {
  std::string field;
  std::string text;
  friend bool operator==(const TicketFault&, const TicketFault&) = default;
};

// The first fault of an incomplete or contradictory ticket, checked before anything is sent:
// a symbol that is empty, holds a space or a control character or is too long; a quantity or
// price that is zero, negative or not finite; a price the type needs and lacks, or one it
// cannot carry; a trailing order with both or neither of an amount and a percent; a GTD time
// in force; a bracket on a trailing entry, a take profit on the losing side of the entry or a
// stop loss on its winning side (for a MARKET entry, which has no price, only the two exits'
// order: a buy's stop loss below its take profit).
[[nodiscard]] std::optional<TicketFault> check_ticket(const OrderTicket& ticket,
                                                      const TicketLimits& limits);

// The entry's reference price for a bracket's sides: the limit of a LIMIT or STOP_LIMIT, the
// trigger of a STOP; nothing for a MARKET or trailing entry.
[[nodiscard]] std::optional<double> entry_price(const OrderTicket& ticket) noexcept;

}  // namespace vellix_core::types
