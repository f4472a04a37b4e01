// orders --wide and positions --wide: the ids the order commands take and the figures the
// plain tables leave out, with "-" where the broker reported nothing.
#include "wide_reports.hpp"

#include <gtest/gtest.h>

#include "platform/json.hpp"

namespace vellix_cli {
namespace {

namespace types = vellix_core::types;

vellix_core::state::AppState state_with_a_protected_position() {
  vellix_core::state::AppState state;
  types::Order stop;
  stop.account = "DU1234567";
  stop.orderId = stop.orderChainId = "1002";
  stop.instrument = "AAPL";
  stop.side = "SELL";
  stop.type = "STOP";
  stop.quantity = 100;
  stop.limitPrice = 0;
  stop.stopPrice = 170;
  stop.timeInForce = "GTC";
  stop.parentId = "1001";
  stop.status = "PENDING";
  types::Order trail;
  trail.account = "DU1234567";
  trail.orderId = trail.orderChainId = "1003";
  trail.instrument = "MSFT";
  trail.side = "BUY";
  trail.type = "TRAIL";
  trail.quantity = 5;
  trail.trailingPercent = 1.5;
  trail.trailStopPrice = 402.25;
  trail.tif = "DAY";
  trail.parentId = "0";
  trail.filledQuantity = 2;
  trail.averagePrice = 401.5;
  trail.status = "WORKING";
  state.orders = {stop, trail};
  types::Position aapl;
  aapl.accountId = "DU1234567";
  aapl.positionKey = types::PositionKey{"265598", "AAPL"};
  aapl.symbol = "AAPL";
  aapl.quantity = 100;
  aapl.cost = 17850;
  aapl.costBasis = 178.5;
  types::Position dx;
  dx.accountId = "9120001";
  dx.positionKey = types::PositionKey{"101", "P-9120001-1001"};
  dx.quantity = -3;
  dx.takeProfit = *vellix_core::platform::read_json(R"({"orderType":"LIMIT","fixedPrice":150})");
  state.positions = {aapl, dx};
  return state;
}

TEST(WideReports, OrdersAndPositionsWithTheirIdsAndExits) {
  const auto state = state_with_a_protected_position();
  StringOutput orders;
  print_orders_wide(state, orders);
  EXPECT_EQ(orders.text(),
            "Account      Order Chain  Symbol     Side        Type      Qty      Price       Stop    Trail  TIF   "
            "Filled  Avg Price   Parent     Status\n" +
                std::string(138, '-') +
                "\n"
                "DU1234567    1002         AAPL       SELL        STOP    100.0       0.00     170.00        -  GTC   "
                "     -          -     1001    PENDING\n"
                "DU1234567    1003         MSFT        BUY       TRAIL      5.0          -     402.25    1.50%  DAY   "
                "   2.0     401.50        -    WORKING\n");
  StringOutput positions;
  print_positions_wide(state, positions);
  EXPECT_EQ(positions.text(),
            "Account      Position Code    Symbol          Qty         Cost   Cost Basis  Stop Loss Take Profit\n" +
                std::string(98, '-') +
                "\n"
                "DU1234567    AAPL             AAPL          100.0     17850.00       178.50     170.00           -\n"
                "9120001      P-9120001-1001   P-9120001-1001     -3.0            -            -          -      150.00\n");
  vellix_core::state::AppState empty;
  StringOutput none;
  print_orders_wide(empty, none);
  print_positions_wide(empty, none);
  EXPECT_EQ(none.text(), "No pending orders.\nNo open positions.\n");
}

}  // namespace
}  // namespace vellix_cli
