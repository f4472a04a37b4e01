// The executions a reconnect reads, folded per order: the latest cumulative figures stand for
// the order, TWS's BOT and SLD read as sides, and the filter time is the UTC form TWS reads.
#include <gtest/gtest.h>

#include "ibkr/gap_fills.hpp"

namespace vellix_core::ibkr {
namespace {

tws::Execution execution(tws::OrderId id, const std::string& symbol, const std::string& side, double shares,
                         double price, double cum_qty, double avg_price) {
  tws::Execution e;
  e.order_id = id;
  e.contract.symbol = symbol;
  e.side = side;
  e.shares = shares;
  e.price = price;
  e.cum_qty = cum_qty;
  e.avg_price = avg_price;
  return e;
}

TEST(GapFills, EachOrderOnceWithItsLatestCumulativeFill) {
  const std::vector<tws::Execution> executions = {
      execution(12, "AAPL", "SLD", 30, 169, 30, 169), execution(15, "MSFT", "BOT", 5, 410, 5, 410),
      execution(12, "AAPL", "SLD", 20, 168, 50, 168.6),
      // Without cumulative figures the shares add up, the price averaged over them.
      execution(16, "IBM", "BOT", 10, 150, 0, 0), execution(16, "IBM", "BOT", 30, 154, 0, 0)};
  EXPECT_EQ(order_fills(executions), (std::vector<broker::OrderFill>{{"12", "AAPL", "SELL", 50, 168.6},
                                                                     {"15", "MSFT", "BUY", 5, 410},
                                                                     {"16", "IBM", "BUY", 40, 153}}));
}

TEST(GapFills, FilterTimeIsUtc) {
  EXPECT_EQ(execution_filter_time(1'710'513'005), "20240315 14:30:05 UTC");
}

}  // namespace
}  // namespace vellix_core::ibkr
