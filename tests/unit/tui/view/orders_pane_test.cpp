// The working orders pane at 80 columns: each order's trigger where the trader looks for its
// price (a stop's, a stop limit's limit and trigger, a trailing stop's current stop or trail).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/screen_fixture.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using ::testing::HasSubstr;

Order typed(const std::string& id, const std::string& type, double quantity) {
  Order o = order(id, "AAPL", "SELL", quantity, std::nullopt, "Submitted");
  o.type = type;
  return o;
}

std::string pane_at_80(const std::vector<Order>& orders, const std::string& broker = "ibkr") {
  ScreenState state(broker, paper_account(), {"AAPL"}, kStart);
  state.apply(event::Orders{"ACC-1", orders}, kStart, kWall);
  Grid grid(80, 24);
  draw_screen(build_view(state, KeyboardState{}, ViewOptions{}, kStart), grid, ascii_glyphs());
  std::string out;
  for (int y = 0; y < grid.height(); ++y) out += grid.row_text(y) + "\n";
  return out;
}

TEST(OrdersPane, ShowsEachOrdersTriggerAndStillFitsEightyColumns) {
  Order stop = typed("12", "STP", 50);
  stop.stopPrice = 170;
  Order trail = typed("13", "TRAIL", 50);
  trail.trailingAmount = 1.5;
  Order trailing_now = typed("14", "TRAIL", 50);
  trailing_now.trailingPercent = 2;
  trailing_now.trailStopPrice = 183.25;
  Order no_trigger = typed("15", "STP", 50);
  const std::string pane = pane_at_80({stop, trail, trailing_now, no_trigger});
  EXPECT_THAT(pane, HasSubstr("  AAPL       SELL  STP           50.0       0.0     170.00 Submitted   12"));
  EXPECT_THAT(pane, HasSubstr(" trail 1.50 Submitted   13"));
  EXPECT_THAT(pane, HasSubstr("     183.25 Submitted   14"));
  EXPECT_THAT(pane, HasSubstr("          - Submitted   15"));

  // A stop limit's two prices take room from the fill column, never the order's id.
  Order stop_limit = typed("16", "STP LMT", 50);
  stop_limit.limitPrice = 179.40;
  stop_limit.stopPrice = 179.50;
  const std::string wide = pane_at_80({stop, stop_limit});
  EXPECT_THAT(wide, HasSubstr("  Symbol     Side  Type           Qty Filled         Price Status      Id"));
  EXPECT_THAT(wide, HasSubstr("  AAPL       SELL  STP LMT       50.0    0.0 179.40/179.50 Submitted   16"));
}

TEST(OrdersPane, EveryTypeReadsWholeAndASaleIsNotSignedTwice) {
  // DXtrade's words and signed sizes: a working SELL of 25 reports -25 on the order and its leg.
  Order dx_stop_limit = typed("7740001", "STOP_LIMIT", -25);
  dx_stop_limit.stopPrice = 179.50;
  vellix_core::types::OrderLeg leg;
  leg.price = 179.40;
  leg.quantity = -25;
  leg.filledQuantity = -5;
  dx_stop_limit.legs = std::vector<vellix_core::types::OrderLeg>{leg};
  Order dx_limit = typed("7740002", "LIMIT", -10);
  dx_limit.limitPrice = 190;
  const std::string dx = pane_at_80({dx_stop_limit, dx_limit}, "dxtrade");
  EXPECT_THAT(dx, HasSubstr("  AAPL       SELL  STP LMT       25.0    5.0 179.40/179.50 Submitted   7740001"));
  EXPECT_THAT(dx, HasSubstr("  AAPL       SELL  LIMIT         10.0    0.0        190.00 Submitted   7740002"));
  EXPECT_THAT(dx, ::testing::Not(HasSubstr("-25")));

  // The one type word longer than 8 takes the id's spare column; the id keeps its 8 at 80.
  Order trail_limit = typed("17", "TRAIL_LIMIT", 50);
  trail_limit.trailStopPrice = 181.25;
  Order ibkr_stop_limit = typed("12345678", "STOP_LIMIT", 50);
  ibkr_stop_limit.limitPrice = 179.40;
  ibkr_stop_limit.stopPrice = 179.50;
  const std::string ibkr = pane_at_80({trail_limit, ibkr_stop_limit});
  EXPECT_THAT(ibkr, HasSubstr("  Symbol     Side  Type            Qty Filled         Price Status      Id"));
  EXPECT_THAT(ibkr, HasSubstr("  AAPL       SELL  TRAIL LMT      50.0    0.0        181.25 Submitted   17"));
  EXPECT_THAT(ibkr, HasSubstr("  AAPL       SELL  STP LMT        50.0    0.0 179.40/179.50 Submitted   12345678\n"));
}

}  // namespace
}  // namespace vellix_tui
