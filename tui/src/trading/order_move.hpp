// One move of a working order by keys, as a change the broker takes: its prices moved by
// whole ticks (the stop of a stop, both prices of a stop limit, the amount of a trail) or its
// quantity by whole increments, and the refusals that keep a move from doing harm. Pure.
//
//   auto levels = move_levels(order, OrderRole::free);
//   auto moved = levels ? apply_move(*levels, MoveStep{.ticks = 5}, steps) : ...;
//   if (auto refused = marketable_refusal(*moved, quote)) log("Not moved: " + *refused);
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "records/order_ticket.hpp"
#include "records/records.hpp"
#include "trading/move_queue.hpp"

namespace vellix_tui {

// What a working order's move may change, read off the order as the broker reports it.
struct MoveLevels {
  vellix_core::types::OrderSide side = vellix_core::types::OrderSide::Buy;
  vellix_core::types::OrderType type = vellix_core::types::OrderType::Limit;
  std::optional<double> limit;
  std::optional<double> stop;
  std::optional<double> trail_amount;
  std::optional<double> trail_percent;
  double quantity = 0;  // unsigned
  double filled = 0;
  // A position's protection or a bracket's child: its quantity follows the position.
  bool quantity_follows = false;

  friend bool operator==(const MoveLevels&, const MoveLevels&) = default;
};

// Where the order stands: free, or tied to a position it protects or a parent it belongs to.
enum class OrderRole : std::uint8_t { free, protection, bracket_child };

// The levels of `order`, or why it cannot be moved (a market order, an unknown type or side).
[[nodiscard]] vellix_core::BasicResult<MoveLevels, std::string> move_levels(
    const vellix_core::types::Order& order, OrderRole role);

struct MoveSteps {
  double tick = 0;           // the instrument's price increment
  double increment = 0;      // its quantity increment
  std::optional<int> price_decimals;
};

// The levels after `step`, or why not: a percent trail (it has no tick), a price that would
// reach zero, a quantity not above what has filled, a quantity on an order that follows a
// position.
[[nodiscard]] vellix_core::BasicResult<MoveLevels, std::string> apply_move(const MoveLevels& from,
                                                                           MoveStep step,
                                                                           const MoveSteps& steps);

// The fields that differ, as the broker's change takes them.
[[nodiscard]] vellix_core::types::OrderChange change_between(const MoveLevels& from,
                                                             const MoveLevels& to);

// "limit 181.05 → 181.10", "stop 179.50 → 179.60, limit 179.40 → 179.50", "quantity 100 → 101".
[[nodiscard]] std::string change_words(const MoveLevels& from, const MoveLevels& to,
                                       std::optional<int> price_decimals);

// Why the moved order would fill at once, when it would: a buy limit at or above the ask, a
// sell limit at or below the bid, a buy stop at or below the ask, a sell stop at or above the
// bid (a stop limit by its trigger). A missing side of the quote refuses too: nothing can say
// the move is safe. Trailing orders and quantity moves are never marketable by a move.
[[nodiscard]] std::optional<std::string> marketable_refusal(
    const MoveLevels& moved, const std::optional<vellix_core::types::PriceQuote>& quote,
    const std::string& symbol, std::optional<int> price_decimals);

}  // namespace vellix_tui
