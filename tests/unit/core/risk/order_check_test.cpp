// The order check over a small account: each rule refusing with its key and figures, and the
// requests that must pass whatever the limits (reducing orders, exits, closes, cancels, changes
// that only lower risk).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "risk/day_pnl.hpp"
#include "risk/figures.hpp"
#include "risk/order_check.hpp"

namespace vellix_core::risk {
namespace {

using types::OrderSide;
using types::OrderTicket;
using types::OrderType;

constexpr std::int64_t kNow = 1'800'000'000'000;

types::Position position(const std::string& symbol, double quantity) {
  types::Position p;
  p.symbol = symbol;
  p.quantity = quantity;
  return p;
}

types::Order working(const std::string& id, const std::string& symbol, const std::string& side, double quantity,
                     const std::string& type, std::optional<double> price = std::nullopt) {
  types::Order o;
  o.orderId = id;
  o.orderChainId = id;
  o.instrument = symbol;
  o.side = side;
  o.quantity = quantity;
  o.type = type;
  o.status = "WORKING";
  if (type == "STOP") o.stopPrice = price;
  if (type == "LIMIT") o.limitPrice = price;
  return o;
}

ViewQuote quote(double bid, double ask, std::int64_t received_ms = kNow - 1'000, bool delayed = false) {
  types::PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  q.delayed = delayed;
  return {q, received_ms};
}

// Long 100 AAPL with a working SELL 100 stop at 170, a live 179.90 / 180.10 quote, cent prices
// and whole shares, a small loss on the day.
AccountView account() {
  AccountView view;
  view.positions = {position("AAPL", 100)};
  view.orders = {working("S1", "AAPL", "SELL", 100, "STOP", 170.0)};
  view.quotes["AAPL"] = quote(179.9, 180.1);
  types::Instrument aapl;
  aapl.symbol = "AAPL";
  aapl.quantityIncrement = 1;
  aapl.priceIncrement = 0.01;
  view.instruments["AAPL"] = aapl;
  view.day_pnl = -50.0;
  return view;
}

OrderTicket ticket(OrderSide side, double quantity, OrderType type = OrderType::Limit,
                   std::optional<double> price = 180.0) {
  OrderTicket t;
  t.symbol = "AAPL";
  t.side = side;
  t.type = type;
  t.quantity = quantity;
  if (types::needs_limit_price(type)) t.limit_price = price;
  if (types::needs_stop_price(type)) t.stop_price = price;
  return t;
}

types::ProtectionChange protection(std::optional<double> stop_loss, std::optional<double> take_profit) {
  types::ProtectionChange change;
  change.stop_loss = stop_loss;
  change.take_profit = take_profit;
  return change;
}
types::OrderChange stop_to(double price) {
  types::OrderChange change;
  change.stop_price = price;
  return change;
}
types::OrderChange limit_to(double price) {
  types::OrderChange change;
  change.limit_price = price;
  return change;
}
types::OrderChange quantity_to(double quantity) {
  types::OrderChange change;
  change.quantity = quantity;
  return change;
}

struct Case {
  const char* name;
  config::RiskConfig limits;
  AccountView view;
  CheckRequest request;
  // Empty: the request passes.
  std::string refusal;
};

config::RiskConfig limits(void (*set)(config::RiskConfig&)) {
  config::RiskConfig c;
  set(c);
  return c;
}

AccountView with(void (*change)(AccountView&)) {
  AccountView view = account();
  change(view);
  return view;
}

LossLock lock() {
  return {"the day's loss 1,012.50 has reached max_daily_loss 1,000.00", "2027-01-01 00:00 New York time",
          1798779600};
}

TEST(OrderCheck, EachRuleRefusesWithItsFiguresAndExitsPass) {
  const std::vector<Case> cases = {
      {"order value of a fat-fingered quantity", limits([](auto& c) { c.max_order_value = 50'000; }), account(),
       NewOrder{ticket(OrderSide::Buy, 1e9)},
       "Refused: the order's value 180,000,000,000.00 is above max_order_value 50,000.00"},
      {"order value at the cap passes", limits([](auto& c) { c.max_order_value = 18'000; }), account(),
       NewOrder{ticket(OrderSide::Buy, 100)}, ""},
      {"order quantity", limits([](auto& c) { c.max_order_quantity = 500; }), account(),
       NewOrder{ticket(OrderSide::Buy, 1000)}, "Refused: the order's quantity 1,000 is above max_order_quantity 500"},
      {"a market buy's value at the ask", limits([](auto& c) { c.max_order_value = 10'000; }), account(),
       NewOrder{ticket(OrderSide::Buy, 100, OrderType::Market)},
       "Refused: the order's value 18,010.00 is above max_order_value 10,000.00"},
      {"a market sell's value at the bid", limits([](auto& c) { c.max_order_value = 10'000; }), account(),
       NewOrder{ticket(OrderSide::Sell, 200, OrderType::Market)},
       "Refused: the order's value 35,980.00 is above max_order_value 10,000.00"},
      {"a market order's value without any quote",
       limits([](auto& c) { c.max_order_value = 10'000; }), with([](auto& v) { v.quotes.clear(); }),
       NewOrder{ticket(OrderSide::Buy, 1, OrderType::Market)},
       "Refused: the order's value is not known without a quote of AAPL and max_order_value 10,000.00 is set"},
      {"position quantity counts the working orders on the same side",
       limits([](auto& c) { c.max_position_quantity = 300; }),
       with([](auto& v) { v.orders.push_back(working("B1", "AAPL", "BUY", 150, "LIMIT", 175.0)); }),
       NewOrder{ticket(OrderSide::Buy, 100)},
       "Refused: the position in AAPL would be 350 if this order and the working BUY orders filled, above "
       "max_position_quantity 300"},
      {"position value", limits([](auto& c) { c.max_position_value = 30'000; }), account(),
       NewOrder{ticket(OrderSide::Buy, 100)},
       "Refused: the position in AAPL would be 200 if this order and the working BUY orders filled, worth "
       "36,000.00, above max_position_value 30,000.00"},
      {"a sell beside the working stop opens a short, counted with the stop",
       limits([](auto& c) { c.max_position_quantity = 50; }), account(), NewOrder{ticket(OrderSide::Sell, 100)},
       "Refused: the position in AAPL would be 100 if this order and the working SELL orders filled, above "
       "max_position_quantity 50"},
      {"a reducing sell passes the position cap of a position already above it",
       limits([](auto& c) { c.max_position_quantity = 10; }), with([](auto& v) { v.orders.clear(); }),
       NewOrder{ticket(OrderSide::Sell, 60)}, ""},
      {"a reducing limit passes the order caps and the open orders",
       limits([](auto& c) {
         c.max_order_quantity = 1;
         c.max_order_value = 1;
         c.max_open_orders = 1;
       }),
       with([](auto& v) { v.orders = {working("B1", "AAPL", "BUY", 10, "LIMIT", 175.0)}; }),
       NewOrder{ticket(OrderSide::Sell, 60)}, ""},
      {"a reducing limit is still banded", limits([](auto& c) { c.price_band_percent = 5; }),
       with([](auto& v) { v.orders.clear(); }), NewOrder{ticket(OrderSide::Sell, 60, OrderType::Limit, 18.0)},
       "Refused: the limit price 18 is 90.00% from AAPL's mid 180, beyond price_band_percent 5"},
      {"a limit outside the band", limits([](auto& c) { c.price_band_percent = 5; }), account(),
       NewOrder{ticket(OrderSide::Buy, 10, OrderType::Limit, 250.0)},
       "Refused: the limit price 250 is 38.89% from AAPL's mid 180, beyond price_band_percent 5"},
      {"a stop inside the band", limits([](auto& c) { c.price_band_percent = 5; }), account(),
       NewOrder{ticket(OrderSide::Buy, 10, OrderType::Stop, 185.0)}, ""},
      {"the band without a quote", limits([](auto& c) { c.price_band_percent = 5; }),
       with([](auto& v) { v.quotes.clear(); }), NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: price_band_percent 5 needs a live quote of AAPL for a priced order and there is none"},
      {"the band with a stale quote", limits([](auto& c) { c.price_band_percent = 5; }),
       with([](auto& v) { v.quotes["AAPL"] = quote(179.9, 180.1, kNow - 31'000); }),
       NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: price_band_percent 5 needs a live quote of AAPL for a priced order and it is stale"},
      {"the band with a delayed quote", limits([](auto& c) { c.price_band_percent = 5; }),
       with([](auto& v) { v.quotes["AAPL"] = quote(179.9, 180.1, kNow, true); }),
       NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: price_band_percent 5 needs a live quote of AAPL for a priced order and it is delayed"},
      {"a market order is not banded", limits([](auto& c) { c.price_band_percent = 5; }),
       with([](auto& v) { v.quotes.clear(); }), NewOrder{ticket(OrderSide::Buy, 10, OrderType::Market)}, ""},
      {"open orders, the stop exit not counted", limits([](auto& c) { c.max_open_orders = 1; }),
       with([](auto& v) { v.orders.push_back(working("B1", "AAPL", "BUY", 10, "LIMIT", 175.0)); }),
       NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: the account has 1 working orders besides exits, max_open_orders 1"},
      {"open orders: only exits working", limits([](auto& c) { c.max_open_orders = 1; }), account(),
       NewOrder{ticket(OrderSide::Buy, 10)}, ""},
      {"quantity off its increment", {}, account(), NewOrder{ticket(OrderSide::Buy, 10.5)},
       "Refused: the quantity 10.5 is not a multiple of AAPL's quantity increment 1; the nearest valid quantities "
       "are 10 and 11"},
      {"limit price off its increment", {}, account(), NewOrder{ticket(OrderSide::Buy, 10, OrderType::Limit, 180.013)},
       "Refused: the limit price 180.013 is off AAPL's price increment 0.01; the nearest valid prices are 180.01 and "
       "180.02"},
      {"a bracket's stop loss off its increment", {}, account(),
       NewOrder{[] {
         auto t = ticket(OrderSide::Buy, 10);
         t.take_profit = 190.0;
         t.stop_loss = 175.005;
         return t;
       }()},
       "Refused: the stop loss 175.005 is off AAPL's price increment 0.01; the nearest valid prices are 175 and "
       "175.01"},
      {"decimal prices on the increment", {}, account(),
       NewOrder{ticket(OrderSide::Buy, 3, OrderType::Limit, 0.1 + 0.2 + 179.7)}, ""},
      {"no increments known", {}, with([](auto& v) { v.instruments.clear(); }),
       NewOrder{ticket(OrderSide::Buy, 10.5, OrderType::Limit, 180.013)}, ""},
      {"a whole position closed whatever its odd quantity", {},
       with([](auto& v) {
         v.positions = {position("AAPL", 100.5)};
         v.orders.clear();
       }),
       NewOrder{ticket(OrderSide::Sell, 100.5, OrderType::Market)}, ""},
      {"the lock refuses an opening order",
       limits([](auto& c) { c.max_daily_loss = 1000; }), with([](auto& v) { v.lock = lock(); }),
       NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only orders that reduce a position "
       "are accepted until 2027-01-01 00:00 New York time"},
      {"under the lock a sell beside the working stop is not reducing", {}, with([](auto& v) { v.lock = lock(); }),
       NewOrder{ticket(OrderSide::Sell, 100)},
       "Refused: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only orders that reduce a position "
       "are accepted until 2027-01-01 00:00 New York time"},
      {"under the lock a reducing order passes", {},
       with([](auto& v) {
         v.lock = lock();
         v.orders.clear();
       }),
       NewOrder{ticket(OrderSide::Sell, 100)}, ""},
      {"the loss reached before any lock is set",
       limits([](auto& c) { c.max_daily_loss = 1000; }), with([](auto& v) { v.day_pnl = -1012.5; }),
       NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only orders that reduce a position "
       "are accepted"},
      {"no day P&L yet fails closed", limits([](auto& c) { c.max_daily_loss = 1000; }),
       with([](auto& v) { v.day_pnl.reset(); }), NewOrder{ticket(OrderSide::Buy, 10)},
       "Refused: the day's P&L has not arrived from the broker and max_daily_loss 1,000.00 is set; only orders that "
       "reduce a position are accepted until it does"},
      {"a bracket's exits and a reducing stop pass every cap and the lock",
       limits([](auto& c) {
         c.max_order_quantity = 1;
         c.price_band_percent = 1;
         c.max_open_orders = 0;
       }),
       with([](auto& v) {
         v.lock = lock();
         v.orders.clear();
         v.quotes.clear();
       }),
       NewOrder{ticket(OrderSide::Sell, 100, OrderType::Stop, 120.0)}, ""},
      {"a bracket's exits are not banded", limits([](auto& c) { c.price_band_percent = 5; }), account(),
       NewOrder{[] {
         auto t = ticket(OrderSide::Buy, 10);
         t.take_profit = 250.0;
         t.stop_loss = 100.0;
         return t;
       }()},
       ""},
      {"protect passes the lock and the band",
       limits([](auto& c) { c.price_band_percent = 1; }), with([](auto& v) { v.lock = lock(); }),
       ProtectPosition{"AAPL", protection(100.0, 300.0)}, ""},
      {"protect off the price increment", {}, account(), ProtectPosition{"AAPL", protection(170.001, std::nullopt)},
       "Refused: the stop loss 170.001 is off AAPL's price increment 0.01; the nearest valid prices are 170 and "
       "170.01"},
      {"close and cancel under the lock", {}, with([](auto& v) { v.lock = lock(); }), ClosePosition{"AAPL"}, ""},
      {"cancel-all under the lock", {}, with([](auto& v) { v.lock = lock(); }), CancelOrders{}, ""},
      {"a stop moved toward the market under every limit",
       limits([](auto& c) {
         c.price_band_percent = 1;
         c.max_order_value = 1;
       }),
       with([](auto& v) { v.lock = lock(); }), ChangeOrder{"S1", stop_to(178.0)}, ""},
      {"a stop grown within the position stays an exit", {},
       with([](auto& v) {
         v.lock = lock();
         v.orders = {working("S1", "AAPL", "SELL", 50, "STOP", 170.0)};
       }),
       ChangeOrder{"S1", quantity_to(100)}, ""},
      {"a stop grown past the position is held to the lock", {},
       with([](auto& v) {
         v.lock = lock();
         v.orders = {working("S1", "AAPL", "SELL", 50, "STOP", 170.0)};
       }),
       ChangeOrder{"S1", quantity_to(150)},
       "Refused: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only orders that reduce a position "
       "are accepted until 2027-01-01 00:00 New York time"},
      {"a smaller quantity of an opening order under the lock and caps",
       limits([](auto& c) { c.max_order_quantity = 10; }),
       with([](auto& v) {
         v.lock = lock();
         v.orders.push_back(working("B1", "AAPL", "BUY", 500, "LIMIT", 175.0));
       }),
       ChangeOrder{"B1", quantity_to(400)}, ""},
      {"a larger quantity of an opening order under the lock", {},
       with([](auto& v) {
         v.lock = lock();
         v.orders.push_back(working("B1", "AAPL", "BUY", 50, "LIMIT", 175.0));
       }),
       ChangeOrder{"B1", quantity_to(80)},
       "Refused: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only orders that reduce a position "
       "are accepted until 2027-01-01 00:00 New York time"},
      {"a limit moved out of the band", limits([](auto& c) { c.price_band_percent = 5; }),
       with([](auto& v) { v.orders.push_back(working("B1", "AAPL", "BUY", 50, "LIMIT", 175.0)); }),
       ChangeOrder{"B1", limit_to(18.0)},
       "Refused: the limit price 18 is 90.00% from AAPL's mid 180, beyond price_band_percent 5"},
      {"a changed order's own quantity is not counted twice toward the position",
       limits([](auto& c) { c.max_position_quantity = 200; }),
       with([](auto& v) { v.orders.push_back(working("B1", "AAPL", "BUY", 50, "LIMIT", 175.0)); }),
       ChangeOrder{"B1", quantity_to(100)}, ""},
  };
  for (const auto& c : cases) {
    auto checked = check_order(c.limits, c.view, c.request, kNow);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << (checked ? "" : checked.error().text());
    } else {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error().text(), c.refusal) << c.name;
      EXPECT_EQ(checked.error().cause(), Error::Cause::limit) << c.name;
    }
  }
}

TEST(OrderCheck, DayPnlIsTheNetElseClosedAndOpenTogether) {
  types::AccountMetrics m;
  EXPECT_EQ(day_pnl_of(m), std::nullopt);
  m.dayClosedPl = -300.0;
  EXPECT_EQ(day_pnl_of(m), std::nullopt) << "the closed P&L alone leaves out the open positions";
  m.dayOpenPl = -712.5;
  EXPECT_EQ(day_pnl_of(m), -1012.5);
  m.dayNetPl = -20.0;
  EXPECT_EQ(day_pnl_of(m), -20.0);
}

TEST(OrderCheck, QuantitiesGroupThousandsAndKeepTheirDecimals) {
  EXPECT_EQ(amount_text(1e9), "1,000,000,000");
  EXPECT_EQ(amount_text(1234.125), "1,234.125");
  EXPECT_EQ(amount_text(0.5), "0.5");
  EXPECT_EQ(amount_text(-1500), "-1,500");
}

}  // namespace
}  // namespace vellix_core::risk
