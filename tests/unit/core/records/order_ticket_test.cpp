#include "records/order_ticket.hpp"

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/number_format.hpp"
#include "records/ticket_amounts.hpp"

namespace {

using namespace vellix_core::types;

TEST(OrderTicketWords, EveryWordReadsBackInAnyCaseAndNothingElseDoes) {
  for (auto type : {OrderType::Market, OrderType::Limit, OrderType::Stop, OrderType::StopLimit,
                    OrderType::Trail, OrderType::TrailLimit}) {
    const std::string word(order_type_word(type));
    EXPECT_EQ(parse_order_type(word), type) << word;
    std::string lower = word;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(parse_order_type(lower), type) << lower;
    EXPECT_EQ(order_type_from_tws(tws_order_type(type)), type) << word;
  }
  for (auto tif : {TimeInForce::Day, TimeInForce::Gtc, TimeInForce::Ioc, TimeInForce::Fok,
                   TimeInForce::Gtd}) {
    EXPECT_EQ(parse_time_in_force(time_in_force_word(tif)), tif);
  }
  EXPECT_EQ(parse_order_side("sell"), OrderSide::Sell);
  // An unknown word is no word at all, never a default that sends something else.
  for (const char* text : {"GTX", "STOPLIMIT", "", "BUY ", "LMT", "DAY\n"}) {
    EXPECT_FALSE(parse_time_in_force(text)) << text;
    EXPECT_FALSE(parse_order_type(text)) << text;
    EXPECT_FALSE(parse_order_side(text)) << text;
  }
}

OrderTicket ticket(OrderType type, OrderSide side = OrderSide::Buy) {
  OrderTicket t;
  t.symbol = "AAPL";
  t.side = side;
  t.type = type;
  t.quantity = 100;
  if (needs_limit_price(type)) t.limit_price = 180.0;
  if (needs_stop_price(type)) t.stop_price = side == OrderSide::Buy ? 181.0 : 179.0;
  if (is_trailing(type)) t.trail_amount = 0.5;
  if (type == OrderType::TrailLimit) t.limit_offset = 0.1;
  return t;
}

TEST(OrderTicketCheck, CompleteTicketsOfEveryTypePass) {
  for (auto type : {OrderType::Market, OrderType::Limit, OrderType::Stop, OrderType::StopLimit,
                    OrderType::Trail, OrderType::TrailLimit}) {
    for (auto side : {OrderSide::Buy, OrderSide::Sell}) {
      EXPECT_EQ(check_ticket(ticket(type, side), TicketLimits{}), std::nullopt)
          << order_type_word(type) << " " << side_word(side);
    }
  }
  OrderTicket bracket = ticket(OrderType::Limit);
  bracket.take_profit = 182.5;
  bracket.stop_loss = 179.5;
  bracket.exit_time_in_force = TimeInForce::Gtc;
  EXPECT_EQ(check_ticket(bracket, TicketLimits{}), std::nullopt);
  OrderTicket market_bracket = ticket(OrderType::Market, OrderSide::Sell);
  market_bracket.take_profit = 170;
  market_bracket.stop_loss = 190;
  EXPECT_EQ(check_ticket(market_bracket, TicketLimits{}), std::nullopt);
}

struct FaultCase {
  const char* name;
  OrderTicket ticket;
  const char* field;
};

std::vector<FaultCase> fault_cases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<FaultCase> cases;
  auto add = [&](const char* name, OrderTicket t, const char* field) {
    cases.push_back({name, std::move(t), field});
  };
  auto with = [](OrderTicket t, auto change) {
    change(t);
    return t;
  };
  add("empty symbol", with(ticket(OrderType::Market), [](auto& t) { t.symbol = ""; }), "symbol");
  add("symbol with a space", with(ticket(OrderType::Market), [](auto& t) { t.symbol = "AA PL"; }), "symbol");
  add("symbol with a control", with(ticket(OrderType::Market), [](auto& t) { t.symbol = "AAPL\x1b"; }), "symbol");
  add("symbol too long", with(ticket(OrderType::Market), [](auto& t) { t.symbol = std::string(33, 'A'); }), "symbol");
  add("zero quantity", with(ticket(OrderType::Market), [](auto& t) { t.quantity = 0; }), "quantity");
  add("negative quantity", with(ticket(OrderType::Market), [](auto& t) { t.quantity = -5; }), "quantity");
  add("NaN quantity", with(ticket(OrderType::Market), [=](auto& t) { t.quantity = nan; }), "quantity");
  add("infinite price", with(ticket(OrderType::Limit), [=](auto& t) { t.limit_price = inf; }), "limit price");
  add("LIMIT without a price", with(ticket(OrderType::Limit), [](auto& t) { t.limit_price.reset(); }), "limit price");
  add("MARKET with a price", with(ticket(OrderType::Market), [](auto& t) { t.limit_price = 1.0; }), "limit price");
  add("STOP without a stop", with(ticket(OrderType::Stop), [](auto& t) { t.stop_price.reset(); }), "stop price");
  add("STOP with a limit", with(ticket(OrderType::Stop), [](auto& t) { t.limit_price = 1.0; }), "limit price");
  add("STOP_LIMIT without a stop", with(ticket(OrderType::StopLimit), [](auto& t) { t.stop_price.reset(); }), "stop price");
  add("LIMIT with a stop", with(ticket(OrderType::Limit), [](auto& t) { t.stop_price = 1.0; }), "stop price");
  add("TRAIL with both", with(ticket(OrderType::Trail), [](auto& t) { t.trail_percent = 1.0; }), "trailing amount");
  add("TRAIL with neither", with(ticket(OrderType::Trail), [](auto& t) { t.trail_amount.reset(); }), "trailing amount");
  add("TRAIL at 100 percent", with(ticket(OrderType::Trail), [](auto& t) { t.trail_amount.reset(); t.trail_percent = 100; }), "trailing percent");
  add("LIMIT with a trail", with(ticket(OrderType::Limit), [](auto& t) { t.trail_amount = 1.0; }), "trailing amount");
  add("TRAIL_LIMIT without an offset", with(ticket(OrderType::TrailLimit), [](auto& t) { t.limit_offset.reset(); }), "limit offset");
  add("GTD", with(ticket(OrderType::Market), [](auto& t) { t.time_in_force = TimeInForce::Gtd; }), "time in force");
  add("buy take profit below entry", with(ticket(OrderType::Limit), [](auto& t) { t.take_profit = 179.0; }), "take profit");
  add("buy stop loss above entry", with(ticket(OrderType::Limit), [](auto& t) { t.stop_loss = 180.5; }), "stop loss");
  add("sell take profit above entry", with(ticket(OrderType::Limit, OrderSide::Sell), [](auto& t) { t.take_profit = 181.0; }), "take profit");
  add("sell stop loss at entry", with(ticket(OrderType::Limit, OrderSide::Sell), [](auto& t) { t.stop_loss = 180.0; }), "stop loss");
  add("market buy exits crossed", with(ticket(OrderType::Market), [](auto& t) { t.take_profit = 170; t.stop_loss = 175; }), "stop loss");
  add("trailing bracket", with(ticket(OrderType::Trail), [](auto& t) { t.stop_loss = 1.0; }), "take profit");
  add("exit IOC", with(ticket(OrderType::Limit), [](auto& t) { t.stop_loss = 170; t.exit_time_in_force = TimeInForce::Ioc; }), "exit time in force");
  add("negative stop loss", with(ticket(OrderType::Limit), [](auto& t) { t.stop_loss = -1; }), "stop loss");
  return cases;
}

TEST(OrderTicketCheck, EachFaultIsRefusedNamingItsField) {
  for (const auto& c : fault_cases()) {
    const auto refused = check_ticket(c.ticket, TicketLimits{});
    ASSERT_TRUE(refused.has_value()) << c.name;
    EXPECT_EQ(refused->field, c.field) << c.name << ": " << refused->text;
    EXPECT_FALSE(refused->text.empty()) << c.name;
  }
}

TEST(OrderTicketCheck, ABracketRefusalNamesTheFigures) {
  OrderTicket t = ticket(OrderType::Limit);
  t.take_profit = 179.0;
  EXPECT_EQ(check_ticket(t, TicketLimits{})->text,
            "The take profit 179 of a BUY at 180 is on the losing side");
}

TEST(PlainDecimal, WireAmountsNeverUseAnExponent) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{100, 0, "100"},
                                         {100, 4, "100"},
                                         {0.5, 2, "0.5"},
                                         {181.05, 2, "181.05"},
                                         {181.049999999, 2, "181.05"},
                                         {1e-300, 4, "0"},
                                         {-1e-300, 4, "0"},
                                         {1e20, 2, "100000000000000000000"},
                                         {0.000012, 8, "0.000012"},
                                         {-2.5, 1, "-2.5"},
                                         {7, -1, "7"}}) {
    EXPECT_EQ(vellix_core::format_plain_decimal(c.value, c.decimals), c.text) << c.value;
  }
}

TEST(PlainDecimal, AStepsDecimals) {
  struct Case {
    double step;
    int decimals;
  };
  for (const Case& c : std::vector<Case>{{0.01, 2}, {0.0001, 4}, {0.25, 2}, {0.005, 3}, {1, 0}, {5, 0},
                                         {1e-12, 8}, {0, 8}, {-0.01, 8},
                                         {std::numeric_limits<double>::quiet_NaN(), 8}}) {
    EXPECT_EQ(vellix_core::decimals_of_step(c.step, 8), c.decimals) << c.step;
  }
}

TEST(WireAmounts, AnAmountWrittenOtherwiseThanTypedIsRefusedNamingIt) {
  OrderTicket t;
  t.symbol = "AAPL";
  t.quantity = 10;
  t.limit_price = 181.055;
  const AmountDecimals cents{2, 0};
  // Rounding is refused only when asked; a 0 always.
  EXPECT_EQ(wire_amount_fault(t, cents, "AAPL", DecimalsRule::refuse_zero), std::nullopt);
  EXPECT_EQ(wire_amount_fault(t, cents, "AAPL", DecimalsRule::refuse_rounding)->field, "limit price");
  t.limit_price = 181.05;
  EXPECT_EQ(wire_amount_fault(t, cents, "AAPL", DecimalsRule::refuse_rounding), std::nullopt);
  t.take_profit = 0.001;
  EXPECT_EQ(wire_amount_fault(t, cents, "AAPL", DecimalsRule::refuse_zero)->text,
            "The take profit 0.001 is below the smallest amount AAPL takes (2 decimals)");
  t.take_profit.reset();
  // A percent is no price: it keeps the wire's most decimals whatever the tick.
  t.trail_percent = 0.5;
  EXPECT_EQ(wire_amount_fault(t, AmountDecimals{0, 0}, "TWS", DecimalsRule::refuse_rounding)->field, "limit price");
  t.limit_price.reset();
  EXPECT_EQ(wire_amount_fault(t, AmountDecimals{0, 0}, "TWS", DecimalsRule::refuse_rounding), std::nullopt);
  OrderChange change;
  change.quantity = 1e-300;
  EXPECT_EQ(wire_amount_fault(change, AmountDecimals{}, "TWS", DecimalsRule::refuse_zero)->text,
            "The quantity 1e-300 is below the smallest amount TWS takes (8 decimals)");
}

}  // namespace
