// What each hotkey would send: prices in whole ticks without binary noise, halves of
// positions in whole increments, and the refusals that keep a stray key from trading.
#include "trading/hotkey_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trading/decimal_steps.hpp"

namespace vellix_tui {
namespace {

using vellix_core::types::Instrument;
using vellix_core::types::Position;
using vellix_core::types::PriceQuote;

Binding binding(HotkeyAction action, std::optional<double> quantity = 1, double offset = 0) {
  return Binding{1, "Shift+!", character_key(U'!'), action, quantity, offset};
}

PriceQuote quote(std::optional<double> bid, std::optional<double> ask, bool delayed = false) {
  PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  if (delayed) q.delayed = true;
  return q;
}

Position held(const std::string& symbol, double quantity, const std::string& instrument_id,
              const std::string& code) {
  Position p;
  p.symbol = symbol;
  p.quantity = quantity;
  p.positionKey = vellix_core::types::PositionKey{instrument_id, code};
  return p;
}

Instrument instrument(std::optional<double> tick, std::optional<double> lot,
                      std::optional<int> precision, const std::string& id = "265598") {
  Instrument i;
  i.id = id;
  i.symbol = "AAPL";
  i.priceIncrement = tick;
  i.quantityIncrement = lot;
  i.precision = precision;
  return i;
}

MarketView market(std::optional<PriceQuote> q, std::vector<Position> positions = {},
                  std::optional<Instrument> details = std::nullopt,
                  BrokerKind broker = BrokerKind::dxtrade) {
  return MarketView{broker, "ACC1", "AAPL", std::move(q), std::move(positions), std::move(details)};
}

// Each case: the text the trader reads, or the refusal after "Not sent: ".
std::string outcome(const Binding& b, const MarketView& m) {
  auto tickets = hotkey_tickets(b, m);
  if (!tickets) return "refused: " + tickets.error().reason;
  std::string out;
  for (const OrderTicket& t : *tickets) {
    if (!out.empty()) out += " | ";
    out += describe(t, price_precision(m.instrument, t.price));
    if (t.position_effect) out += " " + *t.position_effect;
  }
  return out;
}

TEST(DecimalSteps, CountsWholeStepsExactly) {
  struct Case {
    double a, b, step;
    StepRounding rounding;
    double expected;
  };
  const std::vector<Case> cases = {
      {187.79, 0.05, 0.01, StepRounding::up, 187.84},  // 187.83999999999998 in binary
      {0.1, 0.2, 0.01, StepRounding::down, 0.3},       // 0.30000000000000004 in binary
      {187.843, 0, 0.01, StepRounding::up, 187.85},
      {187.847, 0, 0.01, StepRounding::down, 187.84},
      {187.84, 0, 0.01, StepRounding::down, 187.84},  // on a tick: stays
      {4071.3, 0, 0.25, StepRounding::up, 4071.5},
      {0.12345, 0, 0.0001, StepRounding::down, 0.1234},
      {0.03, -0.05, 0.01, StepRounding::down, -0.02},
      {1e-5, 0, 1e-6, StepRounding::up, 1e-5},  // printed with an exponent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sum_on_step(c.a, c.b, c.step, c.rounding), c.expected) << c.a << " + " << c.b;
  }
  EXPECT_EQ(sum_on_step(1, 0, 0, StepRounding::up), std::nullopt);
  EXPECT_EQ(sum_on_step(1e-13, 0, 0.01, StepRounding::up), std::nullopt);  // too many decimals

  EXPECT_EQ(half_on_step(7, 1), 3.0);
  EXPECT_EQ(half_on_step(-0.3, 0.1), 0.1);  // 0.15 down to a step
  EXPECT_EQ(half_on_step(1, 1), 0.0);
}

TEST(HotkeyOrder, LimitPricesSitOnTicksFromTheQuoteAndOffset) {
  struct Case {
    std::string name;
    Binding b;
    MarketView m;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"buy at the ask plus offset", binding(HotkeyAction::limit_buy, 1, 0.05),
       market(quote(187.70, 187.79)), "BUY 1 AAPL LIMIT 187.84 on ACC1"},
      {"sell at the bid minus offset", binding(HotkeyAction::limit_sell, 2.5, 0.05),
       market(quote(187.70, 187.79)), "SELL 2.5 AAPL LIMIT 187.65 on ACC1"},
      {"off-tick ask goes up for a buy", binding(HotkeyAction::limit_buy),
       market(quote(187.701, 187.793)), "BUY 1 AAPL LIMIT 187.80 on ACC1"},
      {"off-tick bid goes down for a sell", binding(HotkeyAction::limit_sell),
       market(quote(187.709, 187.793)), "SELL 1 AAPL LIMIT 187.70 on ACC1"},
      {"below 1.00 the default tick is 0.0001", binding(HotkeyAction::limit_buy),
       market(quote(0.4, 0.41234)), "BUY 1 AAPL LIMIT 0.4124 on ACC1"},
      {"the instrument's tick and precision",
       binding(HotkeyAction::limit_buy, 1, 0.1), market(quote(4071, 4071.25), {},
                                                         instrument(0.25, 1, 2)),
       "BUY 1 AAPL LIMIT 4071.50 on ACC1"},
      {"precision shown with at least two decimals", binding(HotkeyAction::limit_sell),
       market(quote(187.7, 187.8), {}, instrument(0.1, 1, 1)), "SELL 1 AAPL LIMIT 187.70 on ACC1"},
      {"market needs no quote", binding(HotkeyAction::market_buy, 100),
       market(std::nullopt), "BUY 100 AAPL MARKET on ACC1"},
      {"market sell", binding(HotkeyAction::market_sell, 3), market(quote(1, 2)),
       "SELL 3 AAPL MARKET on ACC1"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.b, c.m), c.expected) << c.name;
}

TEST(HotkeyOrder, ClosesTakeHalfOrAllOfThePositionTheRightWay) {
  const Position long100 = held("AAPL", 100, "2001", "123");
  const Position short7 = held("AAPL", -7, "2001", "124");
  const Position one = held("AAPL", 1, "2001", "125");
  const Position msft = held("MSFT", 50, "2002", "126");
  struct Case {
    std::string name;
    HotkeyAction action;
    MarketView m;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"half of a long sells, CLOSING on DXtrade", HotkeyAction::close_half,
       market(quote(1, 2), {msft, long100}), "SELL 50 AAPL MARKET on ACC1 CLOSING"},
      {"half of a short buys, rounded down", HotkeyAction::close_half,
       market(std::nullopt, {short7}), "BUY 3 AAPL MARKET on ACC1 CLOSING"},
      {"half in the instrument's lot", HotkeyAction::close_half,
       market(std::nullopt, {held("AAPL", 0.35, "2001", "1")}, instrument(0.01, 0.1, 2)),
       "SELL 0.1 AAPL MARKET on ACC1 CLOSING"},
      {"half that rounds to zero closes the whole", HotkeyAction::close_half,
       market(std::nullopt, {one}), "SELL 1 AAPL MARKET on ACC1 CLOSING"},
      {"DXtrade closes through the broker", HotkeyAction::close_position,
       market(std::nullopt, {long100}), "CLOSE 100 AAPL position 123 on ACC1"},
      {"a hedging account closes each position", HotkeyAction::close_position,
       market(std::nullopt, {long100, short7}),
       "CLOSE 100 AAPL position 123 on ACC1 | CLOSE 7 AAPL position 124 on ACC1"},
      {"IBKR closes the whole by a market order", HotkeyAction::close_position,
       market(std::nullopt, {held("AAPL", -7, "265598", "AAPL")}, instrument(0.01, 1, 2),
              BrokerKind::ibkr),
       "BUY 7 AAPL MARKET on ACC1"},
      {"IBKR half: no position effect", HotkeyAction::close_half,
       market(std::nullopt, {held("AAPL", 100, "265598", "AAPL")}, instrument(0.01, 1, 2),
              BrokerKind::ibkr),
       "SELL 50 AAPL MARKET on ACC1"},
      {"IBKR picks the stock among an option and the stock", HotkeyAction::close_position,
       market(std::nullopt,
              {held("AAPL", 2, "4999", "AAPL"), held("AAPL", 30, "265598", "AAPL")},
              instrument(0.01, 1, 2), BrokerKind::ibkr),
       "SELL 30 AAPL MARKET on ACC1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(binding(c.action, std::nullopt), c.m), c.expected) << c.name;
  }
  // The broker's close carries the position code and the instrument for the request.
  auto tickets = hotkey_tickets(binding(HotkeyAction::close_position, std::nullopt),
                                market(std::nullopt, {long100}));
  ASSERT_TRUE(tickets);
  EXPECT_EQ((*tickets)[0].position_code, "123");
}

TEST(HotkeyOrder, RefusesWhatCannotBeSentSafely) {
  struct Case {
    std::string name;
    Binding b;
    MarketView m;
    TicketProblem problem;
    std::string reason;
  };
  MarketView unfocused = market(quote(1, 2));
  unfocused.symbol.reset();
  MarketView no_account = market(quote(1, 2));
  no_account.account.clear();
  const std::vector<Case> cases = {
      {"nothing focused", binding(HotkeyAction::market_buy), unfocused, TicketProblem::no_symbol,
       "no symbol focused"},
      {"no account", binding(HotkeyAction::market_buy), no_account, TicketProblem::no_account,
       "no account"},
      {"no ask for a buy", binding(HotkeyAction::limit_buy), market(quote(187.7, std::nullopt)),
       TicketProblem::no_quote, "no ask for AAPL"},
      {"no bid for a sell", binding(HotkeyAction::limit_sell), market(quote(std::nullopt, 187.8)),
       TicketProblem::no_quote, "no bid for AAPL"},
      {"no quote at all", binding(HotkeyAction::limit_buy), market(std::nullopt),
       TicketProblem::no_quote, "no ask for AAPL"},
      {"delayed quote", binding(HotkeyAction::limit_buy), market(quote(1, 2, true)),
       TicketProblem::delayed_quote, "delayed quote for AAPL"},
      {"price at zero", binding(HotkeyAction::limit_sell, 1, 0.05), market(quote(0.05, 0.06)),
       TicketProblem::price_not_positive, "limit price 0.0000 for AAPL is not above zero"},
      {"no position to close", binding(HotkeyAction::close_half, std::nullopt),
       market(std::nullopt, {held("MSFT", 5, "1", "9"), held("AAPL", 0, "2", "8")}),
       TicketProblem::no_position, "no position in AAPL"},
      {"half of two hedged positions", binding(HotkeyAction::close_half, std::nullopt),
       market(std::nullopt, {held("AAPL", 5, "1", "9"), held("AAPL", -5, "1", "8")}),
       TicketProblem::several_positions, "2 positions in AAPL: close them one by one"},
      {"IBKR position in an option", binding(HotkeyAction::close_position, std::nullopt),
       market(std::nullopt, {held("AAPL", 2, "4999", "AAPL")}, instrument(0.01, 1, 2),
              BrokerKind::ibkr),
       TicketProblem::other_instrument,
       "the position in AAPL is instrument 4999, not the stock 265598"},
      {"IBKR stock id unknown", binding(HotkeyAction::close_half, std::nullopt),
       market(std::nullopt, {held("AAPL", 2, "265598", "AAPL")}, std::nullopt, BrokerKind::ibkr),
       TicketProblem::unknown_instrument, "instrument details for AAPL not known yet"},
      {"flatten is no single order", binding(HotkeyAction::flatten, std::nullopt),
       market(std::nullopt), TicketProblem::not_an_order, "flatten sends no single order"},
  };
  for (const Case& c : cases) {
    auto tickets = hotkey_tickets(c.b, c.m);
    ASSERT_FALSE(tickets) << c.name;
    EXPECT_EQ(tickets.error(), (TicketRefusal{c.problem, c.reason})) << c.name;
  }
}

}  // namespace
}  // namespace vellix_tui
