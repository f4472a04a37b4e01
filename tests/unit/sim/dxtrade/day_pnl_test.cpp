// The day's P&L record: average cost on the fills that add, realized on the ones that reduce.
#include <gtest/gtest.h>

#include <vector>

#include "sim/dxtrade/src/day_pnl.hpp"

namespace dxtrade_sim {
namespace {

TEST(DayPnl, RealizesWhatAFillReducesAtTheAverageCost) {
  struct Fill {
    double quantity, price;
  };
  struct Case {
    const char* name;
    double held, average;  // the starting holding
    std::vector<Fill> fills;
    double realized, unrealized_at_110;
  };
  const Case cases[] = {
      {"adds at the average", 0, 0, {{10, 100}, {10, 104}}, 0, 160},
      {"a partial sell realizes its part", 10, 100, {{-4, 106}}, 24, 60},
      {"a short covered at a loss", -5, 100, {{5, 108}}, -40, 0},
      {"through zero opens the rest at the fill", 10, 100, {{-15, 104}}, 40, -30},
      {"a short added to, then half covered", -10, 100, {{-10, 90}, {10, 96}}, -10, -150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DayPnl day;
    day.hold("AMD", c.held, c.average);
    for (const auto& f : c.fills) day.fill("AMD", f.quantity, f.price);
    EXPECT_DOUBLE_EQ(day.realized(), c.realized);
    EXPECT_DOUBLE_EQ(day.unrealized([](std::string_view) { return 110.0; }), c.unrealized_at_110);
  }
  DayPnl unpriced;
  unpriced.hold("AMD", 10, 100);
  EXPECT_EQ(unpriced.unrealized([](std::string_view) { return std::nullopt; }), 0.0);
}

}  // namespace
}  // namespace dxtrade_sim
