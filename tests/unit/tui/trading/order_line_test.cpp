// The order line's grammar: each form to the ticket it sends, the symbol and time in force
// read by their places, and every fault named; then the preview's value, risk and refusals.
#include "trading/order_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trading/order_line_preview.hpp"

namespace vellix_tui {
namespace {

namespace types = vellix_core::types;

// The ticket in words with the line's resolved text, or the fault.
std::string read(const std::string& line, std::optional<std::string> focus = "MSFT") {
  auto parsed = parse_order_line(line, focus);
  if (!parsed) return "fault: " + parsed.error().text;
  return ticket_line_words(parsed->ticket, 2) + " | " + parsed->resolved;
}

TEST(OrderLine, EachFormIsTheTicketItSends) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"buy 100 AAPL 181.05", "BUY 100 AAPL LIMIT 181.05 DAY | buy 100 AAPL 181.05"},
      {"buy 100 AAPL mkt", "BUY 100 AAPL MARKET DAY | buy 100 AAPL mkt"},
      {"sell 50 AAPL stop 179.50", "SELL 50 AAPL STOP 179.50 DAY | sell 50 AAPL stop 179.50"},
      {"sell 50 AAPL stop 179.50 limit 179.40",
       "SELL 50 AAPL STOP_LIMIT 179.50 limit 179.40 DAY | sell 50 AAPL stop 179.50 limit 179.40"},
      {"sell 50 AAPL trail 0.50", "SELL 50 AAPL TRAIL 0.50 DAY | sell 50 AAPL trail 0.50"},
      {"sell 50 AAPL trail 1%", "SELL 50 AAPL TRAIL 1% DAY | sell 50 AAPL trail 1%"},
      {"buy 100 AAPL 181.05 sl 180.50 tp 182.50",
       "BUY 100 AAPL LIMIT 181.05 DAY sl 180.50 tp 182.50 | buy 100 AAPL 181.05 sl 180.50 tp 182.50"},
      {"buy 100 AAPL 181.05 tp 182.50 sl 180.50 gtc",
       "BUY 100 AAPL LIMIT 181.05 GTC sl 180.50 tp 182.50 | buy 100 AAPL 181.05 tp 182.50 sl 180.50 gtc"},
      // Any letter case; the symbol upper-cased; a typed price keeps its decimals.
      {"SeLL 2.5 aapl MKT Ioc", "SELL 2.5 AAPL MARKET IOC | SeLL 2.5 aapl MKT Ioc"},
      {"buy 10 AAPL 181.055", "BUY 10 AAPL LIMIT 181.055 DAY | buy 10 AAPL 181.055"},
      // No symbol: the focused one, written into the line that is kept.
      {"buy 100 181.05 fok", "BUY 100 MSFT LIMIT 181.05 FOK | buy 100 MSFT 181.05 fok"},
      {"sell 5 stop 99 limit 98.5", "SELL 5 MSFT STOP_LIMIT 99.00 limit 98.50 DAY | sell 5 MSFT stop 99 limit 98.5"},
      // A ticker spelt as a time in force is the symbol right after the quantity.
      {"buy 100 DAY 5.10", "BUY 100 DAY LIMIT 5.10 DAY | buy 100 DAY 5.10"},
      {"buy 100 gtc mkt gtc", "BUY 100 GTC MARKET GTC | buy 100 gtc mkt gtc"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(read(line), expected) << line;
}

TEST(OrderLine, EveryFaultIsNamed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"   ", "Type an order: " + std::string(kOrderLineGrammar)},
      {"purchase 100 AAPL 1", "'purchase' is no side: buy or sell"},
      {"buy", "The quantity comes after the side"},
      {"buy lots AAPL 1", "'lots' is no quantity"},
      {"buy -5 AAPL 1", "'-5' is no quantity"},
      {"buy 1e3 AAPL 1", "'1e3' is no quantity"},
      {"buy 0 AAPL 1", "The quantity must be a finite number above zero, not 0"},
      {"buy 100 AAPL", "The price comes next: a price, mkt, stop S or trail X"},
      // No price form: an order type is never guessed, a lone time in force is a ticker.
      {"buy 100 day", "The price comes next: a price, mkt, stop S or trail X"},
      {"buy 100 AAPL cheap", "'cheap' is no price: a price, mkt, stop S or trail X"},
      {"buy 100 AAPL nan", "'nan' is no price: a price, mkt, stop S or trail X"},
      {"buy 100 AAPL limit 5", "limit comes after stop S; a limit order is just its price"},
      {"buy 100 AAPL sl 5", "SL comes after the price"},
      {"sell 50 AAPL stop", "stop needs a number after it"},
      {"sell 50 AAPL stop 179.5 limit x", "'x' is no number for limit"},
      {"sell 50 AAPL trail", "trail needs an amount or a per cent after it"},
      {"sell 50 AAPL trail %", "'%' is no amount for trail"},
      {"sell 50 AAPL trail 100%", "The trailing percent must be below 100, not 100"},
      {"buy 1 AAPL 10 sl 9 sl 8", "SL is given twice"},
      {"buy 1 AAPL 10 tp", "tp needs a number after it"},
      {"buy 1 AAPL 10 day AAPL", "'AAPL' after the time in force: it comes last"},
      {"buy 1 AAPL 10 day gtc", "'gtc' after the time in force: it comes last"},
      {"buy 1 AAPL 10 soon", "'soon' is not understood here"},
      {"buy 1 AAPL 10 gtd", "GTD needs an expiry date, which vellix does not send: use DAY or GTC"},
      {"buy 1 AAPL 10 tp 9", "The take profit 9 of a BUY at 10 is on the losing side"},
      {"sell 1 AAPL 10 sl 9", "The stop loss 9 of a SELL at 10 is on the winning side"},
      {"sell 1 AAPL trail 1 sl 3", "A trailing order cannot carry a take profit or a stop loss"},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(read(line), "fault: " + expected) << line;
  EXPECT_EQ(read("buy 100 181.05", std::nullopt),
            "fault: No symbol: type one after the quantity or focus one");
}

types::PriceQuote quote(double bid, double ask) {
  types::PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  return q;
}

LineFacts facts(BrokerKind broker = BrokerKind::ibkr) {
  LineFacts f;
  f.broker = broker;
  f.account = "DU1";
  f.quote = quote(181.00, 181.10);
  f.equity = 100000;
  return f;
}

std::string preview(const std::string& line, const LineFacts& f) {
  return preview_order_line(parse_order_line(line, "AAPL"), f).text;
}

TEST(OrderLinePreview, ValueAndTheRiskOfAnOrderWithAStop) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"buy 100 181.05", "BUY 100 AAPL LIMIT 181.05 DAY on DU1; value 18105.00"},
      // A market order is valued at the side it takes.
      {"buy 100 mkt", "BUY 100 AAPL MARKET DAY on DU1; value 18110.00"},
      {"sell 100 mkt", "SELL 100 AAPL MARKET DAY on DU1; value 18100.00"},
      // A bracket risks the way from its entry to its stop loss.
      {"buy 100 181.05 sl 180.50 tp 182.50",
       "BUY 100 AAPL LIMIT 181.05 DAY sl 180.50 tp 182.50 on DU1; value 18105.00; risk 55.00 (0.06% of equity)"},
      {"buy 200 mkt sl 176.10",
       "BUY 200 AAPL MARKET DAY sl 176.10 on DU1; value 36220.00; risk 1000.00 (1.00% of equity)"},
      // A stop on its own: from the market to where it fires.
      {"sell 50 stop 179.50", "SELL 50 AAPL STOP 179.50 DAY on DU1; value 8975.00; risk 75.00 (0.07% of equity)"},
      {"sell 50 trail 0.50", "SELL 50 AAPL TRAIL 0.50 DAY on DU1; value 9050.00; risk 25.00 (0.03% of equity)"},
      {"sell 50 trail 1%", "SELL 50 AAPL TRAIL 1% DAY on DU1; value 9050.00; risk 90.50 (0.09% of equity)"},
  };
  for (const auto& [line, expected] : cases) {
    const OrderLinePreview p = preview_order_line(parse_order_line(line, "AAPL"), facts());
    EXPECT_EQ(p.text, expected) << line;
    ASSERT_TRUE(p.outgoing) << line;
    ASSERT_EQ(p.outgoing->orders.size(), 1u);
    // What the question shows is what goes out: the same words, the full ticket.
    EXPECT_EQ(p.outgoing->question, "Send " + p.outgoing->orders[0].shown + "? y/n");
    EXPECT_EQ(p.outgoing->orders[0].exact, parse_order_line(line, "AAPL")->ticket);
  }

  LineFacts unknown = facts();
  unknown.quote.reset();
  unknown.equity.reset();
  EXPECT_EQ(preview("sell 50 stop 179.50", unknown),
            "SELL 50 AAPL STOP 179.50 DAY on DU1; value 8975.00; risk unknown: no bid for AAPL");
  EXPECT_EQ(preview("buy 10 mkt sl 170", unknown),
            "BUY 10 AAPL MARKET DAY sl 170.00 on DU1; value unknown: no ask for AAPL; risk unknown: no ask for AAPL");
  EXPECT_EQ(preview("buy 10 180 sl 170", unknown),
            "BUY 10 AAPL LIMIT 180.00 DAY sl 170.00 on DU1; value 1800.00; risk 100.00 (equity unknown)");
}

TEST(OrderLinePreview, WhatCannotBeSentIsNamedAndNothingIsPlanned) {
  LineFacts limited = facts();
  limited.limits.max_order_quantity = 100;
  limited.limits.max_order_value = 10000;
  LineFacts no_account = facts();
  no_account.account.clear();
  LineFacts cents = facts();
  cents.instrument = types::Instrument{};
  cents.instrument->precision = 2;
  LineFacts no_quote = limited;
  no_quote.quote.reset();
  const std::vector<std::tuple<std::string, LineFacts, std::string>> cases = {
      {"sell 50 trail 0.50", facts(BrokerKind::dxtrade), "DXtrade has no trailing stop order"},
      {"buy 101 1", limited, "quantity 101 above max_order_quantity 100"},
      {"buy 60 181.05", limited, "value 10863.00 above max_order_value 10000"},
      {"buy 60 mkt", no_quote, "no ask for AAPL to value against max_order_value"},
      {"buy 1 181.05", no_account, "no account"},
      {"buy 1 181.055", cents, "The limit price 181.055 has more decimals than TWS takes (2): it would go out as "
                                  "181.06; the nearest valid ones are 181.05 and 181.06"},
      {"buy 1 AAPL", facts(), "The price comes next: a price, mkt, stop S or trail X"},
  };
  for (const auto& [line, f, why] : cases) {
    const OrderLinePreview p = preview_order_line(parse_order_line(line, "AAPL"), f);
    EXPECT_EQ(p.text, "Not sendable: " + why) << line;
    EXPECT_FALSE(p.outgoing) << line;
  }
  // The same trail on IBKR is an order.
  EXPECT_TRUE(preview_order_line(parse_order_line("sell 50 trail 0.50", "AAPL"), facts()).outgoing);
}

}  // namespace
}  // namespace vellix_tui
