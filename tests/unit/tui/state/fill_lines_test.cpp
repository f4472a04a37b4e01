// A fill in the log says what filled, at what price, on both brokers' order shapes: IBKR's
// quantities on the order, DXtrade's signed ones on its leg.
#include "state/screen_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using vellix_core::types::OrderLeg;

Order ibkr_order(const std::string& status, double filled, std::optional<double> average) {
  Order o = order("12", "AAPL", "BUY", 100, 181.05, status);
  o.filledQuantity = filled;
  o.averagePrice = average;
  return o;
}

Order dxtrade_order(const std::string& status, double filled, std::optional<double> average) {
  Order o = order("7001", "MSFT", "SELL", -25, 402.5, status);
  OrderLeg leg;
  leg.quantity = -25;
  leg.filledQuantity = filled;
  leg.averagePrice = average;
  o.legs = std::vector<OrderLeg>{leg};
  return o;
}

std::vector<std::string> lines_after(const std::vector<Order>& reports) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  for (const Order& report : reports) state.apply(event::Orders{"ACC-1", {report}}, kStart, kWall);
  std::vector<std::string> out;
  for (const auto& entry : state.log_entries()) out.push_back(entry.text);
  return out;
}

TEST(FillLines, SayWhatFilledAtWhatPrice) {
  struct Case {
    const char* what;
    std::vector<Order> reports;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"IBKR, whole",
       {ibkr_order("Submitted", 0, std::nullopt), ibkr_order("Filled", 100, 181.05)},
       {"Order 12: BUY AAPL LIMIT Submitted", "Order 12: BUY AAPL LIMIT Filled",
        "Filled BUY 100 AAPL @ 181.05 (order 12)"}},
      {"IBKR, in two parts: each part once, the status line only when it changes",
       {ibkr_order("Submitted", 40, 181.0), ibkr_order("Submitted", 40, 181.0),
        ibkr_order("Filled", 100, 181.5)},
       {"Order 12: BUY AAPL LIMIT Submitted", "Filled BUY 40 AAPL @ 181.00 (order 12)",
        "Order 12: BUY AAPL LIMIT Filled", "Filled BUY 60 AAPL @ 181.50 (order 12)"}},
      {"DXtrade, a sell's signed leg",
       {dxtrade_order("WORKING", 0, std::nullopt), dxtrade_order("COMPLETED", -25, 402.5125)},
       {"Order 7001: SELL MSFT LIMIT WORKING", "Order 7001: SELL MSFT LIMIT COMPLETED",
        "Filled SELL 25 MSFT @ 402.5125 (order 7001)"}},
      {"fractions, one without a price",
       {dxtrade_order("WORKING", -0.1, std::nullopt), dxtrade_order("COMPLETED", -0.3, std::nullopt)},
       {"Order 7001: SELL MSFT LIMIT WORKING", "Filled SELL 0.1 MSFT (order 7001)",
        "Order 7001: SELL MSFT LIMIT COMPLETED", "Filled SELL 0.2 MSFT (order 7001)"}},
      {"a status without a fill quantity says no fill", {ibkr_order("Cancelled", 0, std::nullopt)},
       {"Order 12: BUY AAPL LIMIT Cancelled"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_after(c.reports), c.lines) << c.what;
}

}  // namespace
}  // namespace vellix_tui
