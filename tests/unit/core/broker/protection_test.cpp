// Which working orders protect a position: a table of order lists against one long and one
// short position, and the position's own exits as the platform pushes them.
#include "broker/protection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json.hpp"

namespace vellix_core::broker {
namespace {

types::Order order(std::string id, std::string side, std::string type, std::string status = "WORKING") {
  types::Order o;
  o.orderId = id;
  o.orderChainId = id;
  o.account = "DU1";
  o.instrument = "AAPL";
  o.side = std::move(side);
  o.type = std::move(type);
  o.status = std::move(status);
  o.quantity = 100;
  return o;
}

types::Position position(double quantity) {
  types::Position p;
  p.accountId = "DU1";
  p.positionKey = types::PositionKey{"265598", "AAPL"};
  p.symbol = "AAPL";
  p.quantity = quantity;
  return p;
}

std::vector<std::string> ids(const PositionProtection& protection) {
  std::vector<std::string> out;
  for (const auto& o : protection.orders) out.push_back(*o.orderId);
  return out;
}

TEST(PositionProtection, ExitsOnTheOtherSideOfTheSameInstrument) {
  auto child_limit = order("2", "SELL", "LIMIT");
  child_limit.parentId = "1";
  auto oca_limit = order("3", "SELL", "LIMIT");
  oca_limit.ocaGroup = "vellix-AAPL";
  auto lone_limit = order("4", "SELL", "LIMIT");
  auto other_symbol = order("5", "SELL", "STOP");
  other_symbol.instrument = "MSFT";
  auto other_account = order("6", "SELL", "STOP");
  other_account.account = "DU2";
  auto filled_stop = order("7", "SELL", "STOP", "FILLED");
  auto final_stop = order("8", "SELL", "STP LMT", "WORKING");
  final_stop.finalStatus = true;
  auto no_parent = order("9", "SELL", "LIMIT");
  no_parent.parentId = "0";
  auto other_client = order("12", "SELL", "STOP", "PENDING");
  other_client.placedByOtherClient = true;
  other_client.clientId = 0;
  const std::vector<types::Order> orders = {
      order("1", "BUY", "LIMIT"),  child_limit,          oca_limit,
      lone_limit,                  other_symbol,         other_account,
      filled_stop,                 final_stop,           no_parent,
      order("10", "SELL", "STOP_LIMIT"), order("11", "SELL", "TRAIL"),
      order("13", "SELL", "TRAIL LIMIT"), other_client,
      order("14", "BUY", "STOP"),  order("15", "SELL", "MARKET"),
  };
  struct Case {
    double quantity;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      // Long: the sell-side bracket child, OCA member and stops, whoever placed them.
      {100, {"2", "3", "10", "11", "13", "12"}},
      // Short: only the buy stop exits it; the buy LIMIT is an entry, not an exit.
      {-100, {"14"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(position_protection(orders, position(c.quantity))), c.ids) << c.quantity;
  }
}

// The platform's orders carry their side and symbol on the leg, the quantity signed.
TEST(PositionProtection, PlatformOrdersByTheirLeg) {
  types::Order stop;
  stop.orderChainId = "7740001";
  stop.type = "STOP";
  stop.status = "WORKING";
  stop.stopPrice = 175;
  stop.legs = std::vector<types::OrderLeg>{types::OrderLeg{}};
  stop.legs->front().instrument = "AAPL";
  stop.legs->front().quantity = -100;
  auto buy_stop = stop;
  buy_stop.legs->front().quantity = 100;
  const auto protection = position_protection({stop, buy_stop}, position(100));
  ASSERT_EQ(protection.orders.size(), 1u);
  EXPECT_EQ(protection.orders[0].legs->front().quantity, -100);
  EXPECT_EQ(order_words(stop), "SELL 100 AAPL STOP 175.00");
}

TEST(PositionProtection, ThePositionsOwnExits) {
  auto p = position(5);
  p.stopLoss = *platform::read_json(R"({"orderType":"STOP","fixedPrice":170.5,"removed":false})");
  p.takeProfit = *platform::read_json(R"({"orderType":"LIMIT","fixedPrice":190,"removed":true})");
  const auto protection = position_protection({}, p);
  EXPECT_EQ(protection.stop_loss, 170.5);
  EXPECT_EQ(protection.take_profit, std::nullopt);
  // As a pushed position may carry them.
  p.takeProfit = *platform::read_json(R"({"price":230.0})");
  EXPECT_EQ(position_protection({}, p).take_profit, 230.0);
  EXPECT_FALSE(protection.empty());
  EXPECT_TRUE(position_protection({}, position(5)).empty());
}

TEST(PositionProtection, ExitPricesPreferThePositionsOwn) {
  auto stop = order("2", "SELL", "STOP");
  stop.stopPrice = 165;
  auto trail = order("3", "SELL", "TRAIL");
  trail.trailStopPrice = 168;
  auto take = order("4", "SELL", "LIMIT");
  take.limitPrice = 190;
  take.ocaGroup = "g";
  PositionProtection protection;
  protection.orders = {take, stop};
  EXPECT_EQ(exit_prices(protection).stop_loss, 165);
  EXPECT_EQ(exit_prices(protection).take_profit, 190);
  protection.orders = {trail};
  EXPECT_EQ(exit_prices(protection).stop_loss, 168);
  protection.stop_loss = 160;
  protection.take_profit = 195;
  protection.orders = {stop, take};
  EXPECT_EQ(exit_prices(protection).stop_loss, 160);
  EXPECT_EQ(exit_prices(protection).take_profit, 195);
}

TEST(PositionProtection, OrderWords) {
  auto stop = order("12", "SELL", "STOP");
  stop.quantity = 50;
  stop.stopPrice = 170;
  stop.limitPrice = 0;
  auto limit = order("13", "BUY", "LIMIT");
  limit.quantity = 2.5;
  limit.limitPrice = 181.056;
  auto trail = order("14", "SELL", "TRAIL");
  trail.trailingAmount = 2;
  types::Order dx;
  dx.side = "BUY";
  dx.type = "LIMIT";
  dx.instrument = "EURUSD";
  dx.legs = std::vector<types::OrderLeg>{types::OrderLeg{}};
  dx.legs->front().quantity = 1000;
  dx.legs->front().price = 1.1;
  EXPECT_EQ(order_words(stop), "SELL 50 AAPL STOP 170.00");
  EXPECT_EQ(order_words(limit), "BUY 2.5 AAPL LIMIT 181.06");
  EXPECT_EQ(order_words(trail), "SELL 100 AAPL TRAIL");
  EXPECT_EQ(order_words(dx), "BUY 1000 EURUSD LIMIT 1.10");
  EXPECT_EQ(order_words(types::Order{}), "? ? ? ?");
}

}  // namespace
}  // namespace vellix_core::broker
