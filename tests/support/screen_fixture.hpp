// A small account for the screen's tests: builders for the records and events a broker would
// send, and the clocks they are dated on.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "broker/broker_event.hpp"
#include "state/screen_state.hpp"

namespace vellix_tui::testing {

namespace event = vellix_core::broker::event;
using vellix_core::types::Order;
using vellix_core::types::Position;
using vellix_core::types::PriceQuote;

inline const SteadyTime kStart = SteadyTime{} + std::chrono::hours(1);
// 2024-03-01 14:30:00 UTC
inline const WallTime kWall = WallTime{} + std::chrono::seconds(1709303400);

inline vellix_core::state::AppState paper_account() {
  vellix_core::state::AppState app;
  vellix_core::types::Account account;
  account.id = "ACC-1";
  account.account_code = "DEMO1";
  account.paper = true;
  app.apply(event::Accounts{{account}, account});
  return app;
}

inline Position position(const std::string& symbol, double quantity, double cost_basis) {
  Position p;
  p.symbol = symbol;
  p.quantity = quantity;
  p.costBasis = cost_basis;
  return p;
}

inline Order order(const std::string& id, const std::string& symbol, const std::string& side,
                   double quantity, std::optional<double> price, const std::string& status) {
  Order o;
  o.orderId = id;
  o.instrument = symbol;
  o.side = side;
  o.type = price ? "LIMIT" : "MARKET";
  o.quantity = quantity;
  o.limitPrice = price;
  o.status = status;
  return o;
}

inline PriceQuote quote(const std::string& symbol, std::optional<double> bid,
                        std::optional<double> ask, std::optional<double> last) {
  PriceQuote q;
  q.symbol = symbol;
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  return q;
}

}  // namespace vellix_tui::testing
