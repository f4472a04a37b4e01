// A small account to draw: builders for the events a broker would send, and a function that
// draws the whole screen into text.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/controller.hpp"
#include "broker/broker_event.hpp"
#include "state/screen_state.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"
#include "view/view_model.hpp"

namespace vellix_tui::testing {

namespace event = vellix_core::broker::event;
using vellix_core::types::Order;
using vellix_core::types::Position;
using vellix_core::types::PriceQuote;

// An hour past the clock's epoch, so a real arrival time never equals a default-constructed
// SteadyTime.
inline const SteadyTime kStart = SteadyTime{} + std::chrono::hours(1);
// 2024-03-01 14:30:00 UTC
inline const WallTime kWall = WallTime{} + std::chrono::seconds(1709303400);

// The account is passed twice, once in the list and once by itself; the header of the drawn
// screens then shows it as ACC-1 (DEMO1) and PAPER.
inline vellix_core::state::AppState paper_account() {
  vellix_core::state::AppState app;
  vellix_core::types::Account account;
  account.id = "ACC-1";
  account.account_code = "DEMO1";
  account.paper = true;
  app.apply(event::Accounts{{account}, account});
  return app;
}

// Quantity is signed, negative for a short position, and cost_basis is the price per share, not
// the total.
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
  // The order type follows from the price: none makes a MARKET order with an empty limitPrice.
  o.type = price ? "LIMIT" : "MARKET";
  o.quantity = quantity;
  o.limitPrice = price;
  o.status = status;
  return o;
}

// Each price may be missing. The delayed flag is not set here; a test that needs it sets it on the
// result.
inline PriceQuote quote(const std::string& symbol, std::optional<double> bid,
                        std::optional<double> ask, std::optional<double> last) {
  PriceQuote q;
  q.symbol = symbol;
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  return q;
}

inline std::string draw(const ScreenState& state, const Controller& controller, int width,
                        int height, SteadyTime now) {
  ViewOptions options;
  options.utc_times = true;
  Grid grid(width, height);
  draw_screen(build_view(state, controller.keyboard(), options, now), grid, ascii_glyphs());
  // Trailing spaces make expected texts hard to read; they carry nothing here.
  std::string out;
  for (int y = 0; y < grid.height(); ++y) {
    std::string row = grid.row_text(y);
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

}  // namespace vellix_tui::testing
