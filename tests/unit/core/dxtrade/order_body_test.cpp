// The DXtrade order bodies per order type and bracket, the protections request, the
// instrument's limits on a ticket, and the ticket that replaces a working order in a change.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "dxtrade/order_answers.hpp"
#include "dxtrade/order_requests.hpp"
#include "dxtrade/ticket_wire.hpp"

namespace vellix_core::dxtrade {
namespace {

using types::OrderSide;
using types::OrderTicket;
using types::OrderType;
using types::TimeInForce;

OrderTicket base(OrderType type, OrderSide side = OrderSide::Buy) {
  OrderTicket t;
  t.symbol = "AAPL";
  t.side = side;
  t.type = type;
  t.quantity = 5;
  t.instrument_id = "1001";
  return t;
}

constexpr const char* kHead =
    R"({"accountId":"9120001","directExchange":false,"legs":[{"instrumentId":1001,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],)";

TEST(DxtradeOrderBody, EachTypeCarriesItsPricesAndABracketItsProtections) {
  OrderTicket stop = base(OrderType::Stop);
  stop.stop_price = 170.0;
  OrderTicket stop_limit = base(OrderType::StopLimit, OrderSide::Sell);
  stop_limit.stop_price = 170.0;
  stop_limit.limit_price = 169.55;
  stop_limit.time_in_force = TimeInForce::Gtc;
  OrderTicket bracket = base(OrderType::Limit);
  bracket.limit_price = 180.0;
  bracket.stop_loss = 175.5;
  bracket.take_profit = 190.0;
  OrderTicket stop_loss_only = base(OrderType::Market, OrderSide::Sell);
  stop_loss_only.stop_loss = 190.0;
  OrderTicket tiny = base(OrderType::Limit);
  tiny.quantity = 0.000001;
  tiny.limit_price = 0.00001;

  const struct {
    const char* name;
    OrderTicket ticket;
    WireDecimals decimals;
    std::string tail;
  } cases[] = {
      {"stop", stop, {2, 0},
       R"("orderSide":"BUY","orderType":"STOP","quantity":5,"requestId":"RID","route":"SMART","stopPrice":170.0,"timeInForce":"DAY"})"},
      {"stop limit", stop_limit, {2, 0},
       R"("limitPrice":169.55,"orderSide":"SELL","orderType":"STOP_LIMIT","quantity":-5,"requestId":"RID","route":"SMART","stopPrice":170.0,"timeInForce":"GTC"})"},
      {"bracket", bracket, {2, 0},
       R"("limitPrice":180.0,"orderSide":"BUY","orderType":"LIMIT","quantity":5,"requestId":"RID","route":"SMART",)"
       R"("stopLoss":{"fixedPrice":175.5,"orderType":"STOP","priceFixed":true,"quantityForProtection":5,"removed":false},)"
       R"("takeProfit":{"fixedPrice":190.0,"orderType":"LIMIT","priceFixed":true,"quantityForProtection":5,"removed":false},"timeInForce":"DAY"})"},
      {"stop loss alone, unsigned on a sale", stop_loss_only, {2, 0},
       R"("orderSide":"SELL","orderType":"MARKET","quantity":-5,"requestId":"RID","route":"SMART",)"
       R"("stopLoss":{"fixedPrice":190.0,"orderType":"STOP","priceFixed":true,"quantityForProtection":5,"removed":false},"timeInForce":"DAY"})"},
      {"no exponent", tiny, {8, 8},
       R"("limitPrice":0.00001,"orderSide":"BUY","orderType":"LIMIT","quantity":0.000001,"requestId":"RID","route":"SMART","timeInForce":"DAY"})"},
  };
  for (const auto& c : cases) {
    const std::string body = order_body("9120001", c.ticket, "RID", "SMART", c.decimals);
    EXPECT_EQ(body, kHead + c.tail) << c.name;
    boost::system::error_code ec;
    boost::json::parse(body, ec);
    EXPECT_FALSE(ec) << c.name;
  }
}

TEST(DxtradeProtectionsBody, SetsMovesAndRemovesWithTheSignedPositionQuantity) {
  EXPECT_EQ(protections_body(1001, "P-9120001-1001",
                             {{Protection::Kind::stop_loss, 170.25, "-100"}, {Protection::Kind::take_profit, std::nullopt, "-100"}},
                             2),
            R"({"positionKey":{"instrumentId":1001,"positionCode":"P-9120001-1001"},"protectionOrders":[)"
            R"({"fixedPrice":170.25,"orderType":"STOP","priceFixed":true,"quantityForProtection":-100,"removed":false},)"
            R"({"orderType":"LIMIT","priceFixed":true,"quantityForProtection":-100,"removed":true}]})");
}

TEST(DxtradeInstrumentLimits, QuantityIncrementsAndPriceDecimals) {
  types::Instrument stock;
  stock.symbol = "AAPL";
  stock.precision = 2;
  stock.quantityIncrement = 1.0;
  stock.quantityPrecision = 0;
  types::Instrument lots = stock;
  lots.quantityIncrement = 0.25;
  lots.quantityPrecision = 2;
  const auto with = [](double quantity, std::optional<double> stop_loss = std::nullopt) {
    OrderTicket t = base(OrderType::Market);
    t.quantity = quantity;
    t.stop_loss = stop_loss;
    return t;
  };
  const struct {
    OrderTicket ticket;
    const types::Instrument& instrument;
    std::optional<std::string> fault;
  } cases[] = {
      {with(5), stock, std::nullopt},
      {with(0.5), stock, "Quantity 0.5 is not a multiple of AAPL's quantity increment 1: the nearest valid quantity is 1"},
      {with(2.5), stock, "Quantity 2.5 is not a multiple of AAPL's quantity increment 1: the nearest valid quantities are 2 and 3"},
      {with(1.75), lots, std::nullopt},
      {with(1.8), lots, "Quantity 1.8 is not a multiple of AAPL's quantity increment 0.25: the nearest valid quantities are 1.75 and 2"},
      {with(5, 170.125), stock, "Stop loss 170.125 has more decimals than AAPL's prices carry (2)"},
      {with(5, 170.1), stock, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(instrument_fault(c.ticket, c.instrument), c.fault) << c.ticket.quantity;
  EXPECT_EQ(wire_decimals(stock).price, 2);
  EXPECT_EQ(wire_decimals(types::Instrument{}).quantity, 8);
}

TEST(DxtradeChangeTicket, KeepsTheOrderAndItsProtectionsAndChangesOnlyWhatWasAsked) {
  types::Order order;
  order.orderChainId = "7740001";
  order.type = "STOP_LIMIT";
  order.quantity = -10;
  order.filledQuantity = 0;
  order.remainingQuantity = 10;
  order.limitPrice = 169.0;
  order.stopPrice = 170.0;
  order.timeInForce = "GTC";
  types::OrderLeg leg;
  leg.instrument = "AAPL";
  leg.positionEffect = "CLOSING";
  order.legs = std::vector<types::OrderLeg>{leg};
  order.instruments = boost::json::parse(R"({"AAPL":{"id":1001,"symbol":"AAPL"}})");
  order.stopLoss = boost::json::parse(R"({"fixedPrice":175.0,"orderType":"STOP","removed":false})");

  types::OrderChange move_stop;
  move_stop.stop_price = 168.0;
  auto moved = ticket_from_order(order, move_stop);
  ASSERT_TRUE(moved) << moved.error().display();
  OrderTicket expected;
  expected.symbol = "AAPL";
  expected.side = OrderSide::Sell;
  expected.type = OrderType::StopLimit;
  expected.time_in_force = TimeInForce::Gtc;
  expected.quantity = 10;
  expected.limit_price = 169.0;
  expected.stop_price = 168.0;
  expected.position_effect = "CLOSING";
  expected.instrument_id = "1001";
  expected.stop_loss = 175.0;
  EXPECT_EQ(*moved, expected);

  order.type = "MARKET";
  types::OrderChange new_limit;
  new_limit.limit_price = 1.0;
  auto no_limit = ticket_from_order(order, new_limit);
  ASSERT_FALSE(no_limit);
  EXPECT_EQ(no_limit.error().text(), "Order 7740001 is a MARKET order: it has no limit price to change");
  EXPECT_EQ(no_limit.error().cause(), Error::Cause::invalid_input);
}

TEST(DxtradeOldSlotWords, BecomeATicketOrAreRefusedByName) {
  auto stop = ticket_from_words("AAPL", "buy", 5, "stop", 170.0, "gtc", std::nullopt, std::nullopt);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->stop_price, 170.0);
  EXPECT_EQ(stop->limit_price, std::nullopt);
  EXPECT_EQ(stop->time_in_force, TimeInForce::Gtc);
  auto market = ticket_from_words("AAPL", "SELL", -5, "MARKET", 170.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_TRUE(market);
  EXPECT_EQ(market->quantity, 5);
  EXPECT_EQ(market->limit_price, std::nullopt);
  auto unknown = ticket_from_words("AAPL", "BUY", 5, "STOP", 170.0, "GTX", std::nullopt, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Unknown time in force: GTX");
}

}  // namespace
}  // namespace vellix_core::dxtrade
