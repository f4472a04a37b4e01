// The risk handle in front of an adapter: a refusal reaches nothing, the checked requests go
// on, and the figures come from the book's stream when there is one, else from fresh reads;
// the book hands the day's P&L to the tracker.
#include <gtest/gtest.h>

#include <functional>

#include "risk/risk_guard.hpp"

namespace vellix_core::risk {
namespace {

using types::OrderSide;
using types::OrderType;

// Says what reached it, and answers reads from what the test set.
class FakeAdapter : public broker::BrokerHandle {
 public:
  int orders = 0;
  int position_reads = 0;
  int instrument_reads = 0;
  std::vector<types::Position> positions;
  std::vector<types::Order> working;
  std::optional<types::Instrument> instrument;

  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&, const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    ++orders;
    return std::string("sent");
  }
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket&) override { return answer(); }
  Result<broker::OrderAnswer> modify_order(const std::string&, const std::string&,
                                           const types::OrderChange&) override {
    return answer();
  }
  Result<broker::OrderAnswer> protect_position(const std::string&, const std::string&,
                                               const types::ProtectionChange&) override {
    return answer();
  }
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>&) override {
    ++orders;
    return broker::CancelAllAnswer{};
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    ++orders;
    return std::string("cancelled");
  }
  Result<std::string> close_position(const std::string&, const std::string&) override {
    ++orders;
    return std::string("closed");
  }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string& symbol) override {
    ++instrument_reads;
    if (!instrument) return Error::config("No contract found for " + symbol, Error::Cause::not_found);
    return *instrument;
  }
  Result<void> switch_account(const std::string&) override { return ok(); }
  Result<std::vector<types::Position>> get_positions() override {
    ++position_reads;
    return positions;
  }
  Result<std::vector<types::Order>> get_orders() override { return working; }
  std::string broker_name() const override { return "fake"; }

 private:
  Result<broker::OrderAnswer> answer() {
    ++orders;
    return broker::OrderAnswer{};
  }
};

class Tracker : public DayLossTracker {
 public:
  std::vector<double> seen;
  std::optional<LossLock> held;
  void observe_day_pnl(double day_pnl, std::int64_t) override { seen.push_back(day_pnl); }
  std::optional<double> day_pnl() const override {
    return seen.empty() ? std::nullopt : std::optional<double>(seen.back());
  }
  std::optional<LossLock> lock(std::int64_t) const override { return held; }
};

types::Position long_aapl(double quantity) {
  types::Position p;
  p.symbol = "AAPL";
  p.quantity = quantity;
  return p;
}

types::OrderTicket buy(double quantity, double price = 180.0) {
  types::OrderTicket t;
  t.symbol = "AAPL";
  t.side = OrderSide::Buy;
  t.type = OrderType::Limit;
  t.quantity = quantity;
  t.limit_price = price;
  return t;
}

struct Guarded {
  std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
  std::shared_ptr<Tracker> tracker = std::make_shared<Tracker>();
  std::shared_ptr<RiskBook> book;
  std::shared_ptr<RiskGuardHandle> handle;

  Guarded(config::RiskConfig limits, RiskSources sources) {
    book = std::make_shared<RiskBook>(limits, tracker, [] { return std::int64_t{1'800'000'000'000}; });
    handle = std::make_shared<RiskGuardHandle>(adapter, book, sources);
  }
};

constexpr RiskSources kIbkr{.reads_account = true, .looks_up_instruments = true};
constexpr RiskSources kDxtrade{};

TEST(RiskGuard, EveryOrderOperationIsCheckedBeforeTheAdapter) {
  config::RiskConfig limits;
  limits.max_order_quantity = 100;
  Guarded g(limits, kIbkr);
  auto placed = g.handle->place_order("AAPL", "BUY", 1e9, "LIMIT", 180.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().text(), "Refused: the order's quantity 1,000,000,000 is above max_order_quantity 100");
  EXPECT_FALSE(g.handle->place_ticket(buy(101)));
  EXPECT_EQ(g.adapter->orders, 0);

  EXPECT_TRUE(g.handle->place_ticket(buy(100)));
  EXPECT_TRUE(g.handle->cancel_all_orders(std::nullopt));
  EXPECT_TRUE(g.handle->cancel_order("A", "1"));
  EXPECT_TRUE(g.handle->close_position("AAPL", "AAPL"));
  EXPECT_TRUE(g.handle->close_position_checked("AAPL", "AAPL"));
  EXPECT_EQ(g.adapter->orders, 5);
}

TEST(RiskGuard, WithoutAStreamThePositionIsReadAfreshAndTheStreamThenStandsForIt) {
  config::RiskConfig limits;
  limits.max_daily_loss = 1000;
  Guarded g(limits, kIbkr);
  g.tracker->held = LossLock{"the day's loss 1,012.50 has reached max_daily_loss 1,000.00", "tomorrow", 0};
  types::OrderTicket sell = buy(100);
  sell.side = OrderSide::Sell;

  // Flat as far as the book knows, but the broker holds 100: the sell reduces.
  g.adapter->positions = {long_aapl(100)};
  EXPECT_TRUE(g.handle->place_ticket(sell));
  EXPECT_EQ(g.adapter->position_reads, 1);
  auto refused = g.handle->place_ticket(buy(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Refused: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only orders that reduce a "
            "position are accepted until tomorrow");

  // Once a stream keeps the book, its figures are the account's: flat, so the sell opens.
  g.book->observe(broker::event::Positions{"", {}});
  g.book->observe(broker::event::Orders{"", {}});
  EXPECT_FALSE(g.handle->place_ticket(sell));
  EXPECT_EQ(g.adapter->position_reads, 2);
}

TEST(RiskGuard, NoLimitsReadNothingButTheIncrementsOncePerSymbol) {
  Guarded g({}, kIbkr);
  types::Instrument aapl;
  aapl.priceIncrement = 0.01;
  g.adapter->instrument = aapl;
  auto refused = g.handle->place_ticket(buy(1, 180.001));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Refused: the limit price 180.001 is off AAPL's price increment 0.01; the nearest valid prices are "
            "180 and 180.01");
  EXPECT_TRUE(g.handle->place_ticket(buy(1, 180.01)));
  EXPECT_EQ(g.adapter->instrument_reads, 1);
  EXPECT_EQ(g.adapter->position_reads, 0);

  // An instrument the broker does not know is looked up once too, and refuses nothing.
  types::OrderTicket other = buy(1, 1.23456);
  other.symbol = "ZZZZ";
  g.adapter->instrument.reset();
  EXPECT_TRUE(g.handle->place_ticket(other));
  EXPECT_TRUE(g.handle->place_ticket(other));
  EXPECT_EQ(g.adapter->instrument_reads, 2);
}

TEST(RiskGuard, OnDxtradeOnlyPushedInstrumentsCount) {
  Guarded g({}, kDxtrade);
  types::Instrument aapl;
  aapl.symbol = "AAPL";
  aapl.quantityIncrement = 1;
  aapl.priceIncrement = 0.05;
  g.book->observe(broker::event::Instruments{{aapl}});
  EXPECT_FALSE(g.handle->place_ticket(buy(0.5)));
  EXPECT_FALSE(g.handle->place_ticket(buy(1, 180.01)));
  EXPECT_TRUE(g.handle->place_ticket(buy(2, 180.05)));
  EXPECT_EQ(g.adapter->instrument_reads, 0);
  EXPECT_EQ(g.adapter->position_reads, 0);
}

TEST(RiskGuard, TheBookHandsTheDayPnlOnAndTheBandReadsItsQuotes) {
  config::RiskConfig limits;
  limits.price_band_percent = 2;
  Guarded g(limits, kDxtrade);
  const LiveNeeds needs = live_needs(limits, true);
  EXPECT_FALSE(live_needs(limits, false).any()) << "a market order is not banded";
  EXPECT_FALSE(has_live_figures(needs, g.book->view(), "AAPL", g.book->now_ms()));

  types::AccountMetrics metrics;
  metrics.dayClosedPl = -100.0;
  metrics.dayOpenPl = -25.0;
  g.book->observe(broker::event::AccountMetrics{metrics, ""});
  EXPECT_EQ(g.tracker->seen, std::vector<double>{-125.0});

  types::PriceQuote bid;
  bid.symbol = "AAPL";
  bid.bid = 179.0;
  g.book->observe(broker::event::PriceUpdate{bid});
  EXPECT_FALSE(has_live_figures(needs, g.book->view(), "AAPL", g.book->now_ms())) << "a bid alone has no mid";
  types::PriceQuote ask;
  ask.symbol = "AAPL";
  ask.ask = 181.0;
  g.book->observe(broker::event::PriceUpdate{ask});
  EXPECT_TRUE(has_live_figures(needs, g.book->view(), "AAPL", g.book->now_ms()));
  EXPECT_TRUE(g.handle->place_ticket(buy(1, 183.0)));
  EXPECT_FALSE(g.handle->place_ticket(buy(1, 184.0)));

  // Another account's figures are not this one's.
  g.book->observe(broker::event::AccountSwitched{"other"});
  g.book->observe(broker::event::AccountMetrics{metrics, "first"});
  EXPECT_EQ(g.tracker->seen.size(), 1u);
}

TEST(RiskGuard, AnotherAccountsOrdersDoNotCount) {
  config::RiskConfig limits;
  limits.max_open_orders = 1;
  Guarded g(limits, kIbkr);
  types::Account mine;
  mine.id = "DU1";
  g.book->observe(broker::event::Accounts{{mine}, mine});
  types::Order theirs;
  theirs.orderId = "31";
  theirs.account = "U7";
  theirs.instrument = "SPY";
  theirs.side = "BUY";
  theirs.type = "LIMIT";
  theirs.quantity = 5;
  g.book->observe(broker::event::Positions{"", {}});
  g.book->observe(broker::event::Orders{"", {theirs}});
  EXPECT_TRUE(g.handle->place_ticket(buy(1)));
  theirs.account = "DU1";
  g.book->observe(broker::event::Orders{"", {theirs}});
  EXPECT_FALSE(g.handle->place_ticket(buy(1)));
}

}  // namespace
}  // namespace vellix_core::risk
