// A position's protection: the one definition of which working orders exit an open position,
// read by closing, the screen and the risk rules alike so that none of them misses an exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace vellix_core::broker {

struct PositionProtection {
  // The position's own exits (DXtrade keeps them on the position): their prices.
  std::optional<double> stop_loss;
  std::optional<double> take_profit;
  // The working exit orders, in the order the broker listed them: a bracket's children and a
  // one-cancels-other group on the other side, and any other working stop of the other side
  // on the same instrument.
  std::vector<types::Order> orders;

  bool empty() const noexcept { return !stop_loss && !take_profit && orders.empty(); }
};

// Still able to execute: not filled, cancelled, rejected or expired (in any case), nor marked
// final; an order without a status is working, for nothing says it ended.
[[nodiscard]] bool is_working(const types::Order& order);

// The exits of `position` among `orders` (the session's order list). A flat position has none.
// An order of another account never protects this one; one whose account is not reported is
// taken as the position's.
[[nodiscard]] PositionProtection position_protection(const std::vector<types::Order>& orders,
                                                     const types::Position& position);

// The prices a position is protected at, for showing: its own exits first, else the first
// working stop's trigger (a trailing stop's current stop) and the first limit exit's price.
struct ExitPrices {
  std::optional<double> stop_loss;
  std::optional<double> take_profit;
};
[[nodiscard]] ExitPrices exit_prices(const PositionProtection& protection);

// An order's side and symbol: its own, else read off its first leg (the platform gives the
// leg's quantity signed, negative for a sell, and the symbol only there).
[[nodiscard]] std::optional<std::string> order_side(const types::Order& order);
[[nodiscard]] std::optional<std::string> order_instrument(const types::Order& order);

// An order as a trader reads it: "SELL 50 AAPL STOP 170.00" (the trigger of a stop, the limit
// of a limit, no price for a market or trailing order).
[[nodiscard]] std::string order_words(const types::Order& order);

}  // namespace vellix_core::broker
