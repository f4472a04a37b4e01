// The prices a chart marks: one cost basis for the lots of one side, each lot's own when they
// face both ways, the stop once, and the working orders that are not that stop.
#include <gtest/gtest.h>

#include <vector>

#include "state/chart_data.hpp"
#include "support/screen_fixture.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using Kind = ChartLine::Kind;

std::vector<ChartLine> lines_of(std::vector<Position> positions, std::vector<Order> orders) {
  auto app = paper_account();
  app.apply(event::Positions{"ACC-1", std::move(positions)});
  app.apply(event::Orders{"ACC-1", std::move(orders)});
  const ScreenState state("dxtrade", std::move(app), {"AAPL"}, kStart);
  return chart_data(state, "AAPL").lines;
}

Order stop_order(const std::string& id, const std::string& side, double quantity, double stop) {
  Order o = order(id, "AAPL", side, quantity, std::nullopt, "WORKING");
  o.type = "STOP";
  o.stopPrice = stop;
  return o;
}

TEST(ChartData, CostBasisStopAndOrders) {
  // Two long lots: one cost basis, their weighted average; the sell stop under them once.
  EXPECT_EQ(lines_of({position("AAPL", 100, 180.0), position("AAPL", 300, 184.0), position("MSFT", 5, 400.0)},
                     {stop_order("S1", "SELL", 400, 178.0), order("B1", "AAPL", "BUY", 10, 179.5, "WORKING"),
                      order("M1", "AAPL", "BUY", 10, std::nullopt, "WORKING"),
                      order("F1", "AAPL", "BUY", 10, 170.0, "FILLED")}),
            (std::vector<ChartLine>{{Kind::cost_basis, 183.0, {}, {}, {}, {}},
                                    {Kind::stop, 178.0, {}, {}, {}, {}},
                                    {Kind::order, 179.5, "BUY", 10.0, "LIMIT", "B1"}}));

  // Lots on both sides keep their own cost basis; no position, no cost basis or stop, and a
  // stop order is then an order like another.
  EXPECT_EQ(lines_of({position("AAPL", 100, 180.0), position("AAPL", -50, 185.0)}, {}),
            (std::vector<ChartLine>{{Kind::cost_basis, 180.0, {}, {}, {}, {}},
                                    {Kind::cost_basis, 185.0, {}, {}, {}, {}}}));
  EXPECT_EQ(lines_of({}, {stop_order("S1", "SELL", 10, 178.0)}),
            (std::vector<ChartLine>{{Kind::order, 178.0, "SELL", 10.0, "STOP", "S1"}}));
}

}  // namespace
}  // namespace vellix_tui
