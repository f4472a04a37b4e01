// The screen never lies about the link: DEGRADED on the broker's word or on a push channel
// that carries only heartbeats, DISCONNECTED once the events stop, and back on reconnect.
#include "state/screen_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "broker/protection.hpp"
#include "support/screen_fixture.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::seconds;
using vellix_core::broker::is_working;

TEST(ScreenState, BrokerNoticesLinkLostThenRestored) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  EXPECT_EQ(state.link(kStart), LinkState::connected);
  state.apply(event::ConnectionHealth{event::ConnectionHealthState::Lost, "Connectivity lost"},
              kStart, kWall);
  EXPECT_EQ(state.link(kStart + seconds(1)), LinkState::degraded);
  state.apply(event::ConnectionHealth{event::ConnectionHealthState::Restored, "restored"}, kStart,
              kWall);
  EXPECT_EQ(state.link(kStart + seconds(1)), LinkState::connected);
  ASSERT_EQ(state.log_entries().size(), 2u);
  EXPECT_EQ(state.log_entries()[0].text, "Broker link lost: Connectivity lost");
  EXPECT_EQ(state.log_entries()[0].level, LogLevel::warning);
}

// The heartbeat and TWS's server link each degrade the link on their own: one answering again
// does not clear the other.
TEST(ScreenState, AnUnansweredHeartbeatDegradesTheLinkBesideTheServerLink) {
  using event::ConnectionHealthState::Lost;
  using event::ConnectionHealthState::Restored;
  const auto beat = [](event::ConnectionHealthState s) {
    return event::ConnectionHealth{s, "heartbeat", event::HealthSubject::heartbeat, {}};
  };
  ScreenState state("ibkr", paper_account(), {}, kStart);
  state.apply(beat(Lost), kStart, kWall);
  EXPECT_EQ(state.link(kStart), LinkState::degraded);
  state.apply(event::ConnectionHealth{Lost, "Connectivity lost"}, kStart, kWall);
  state.apply(beat(Restored), kStart, kWall);
  EXPECT_EQ(state.link(kStart), LinkState::degraded);
  state.apply(event::ConnectionHealth{Restored, "restored"}, kStart, kWall);
  EXPECT_EQ(state.link(kStart), LinkState::connected);
  ASSERT_EQ(state.log_entries().size(), 4u);
  EXPECT_EQ(state.log_entries()[0].text, "Broker not answering: heartbeat");
  EXPECT_EQ(state.log_entries()[2].text, "Broker answering again: heartbeat");
}

// A broken market data farm makes every quote STALE until it is OK again; the other farms
// leave quotes and the header alone.
TEST(ScreenState, ABrokenMarketDataFarmMarksQuotesStaleUntilItIsBack) {
  using event::ConnectionHealthState::Lost;
  using event::ConnectionHealthState::Restored;
  const auto farm = [](event::ConnectionHealthState s, event::HealthSubject subject, std::string name) {
    return event::ConnectionHealth{s, "farm notice", subject, std::move(name)};
  };
  ScreenState state("ibkr", paper_account(), {"AAPL"}, kStart);
  state.apply(event::PriceUpdate{quote("AAPL", 1, 2, 1.5)}, kStart, kWall);
  state.apply(farm(Lost, event::HealthSubject::historical_data_farm, "ushmds"), kStart, kWall);
  EXPECT_FALSE(state.quote_is_stale("AAPL", kStart));
  state.apply(farm(Lost, event::HealthSubject::market_data_farm, "usfarm"), kStart, kWall);
  state.apply(farm(Lost, event::HealthSubject::market_data_farm, "usopt"), kStart, kWall);
  EXPECT_TRUE(state.quote_is_stale("AAPL", kStart));
  EXPECT_EQ(state.link(kStart), LinkState::connected);
  state.apply(farm(Restored, event::HealthSubject::market_data_farm, "usfarm"), kStart, kWall);
  EXPECT_TRUE(state.quote_is_stale("AAPL", kStart));  // usopt is still broken
  state.apply(farm(Restored, event::HealthSubject::market_data_farm, "usopt"), kStart, kWall);
  EXPECT_FALSE(state.quote_is_stale("AAPL", kStart));
  std::vector<std::string> texts;
  for (const auto& entry : state.log_entries()) texts.push_back(entry.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Data farm ushmds broken: farm notice",
                                             "Market data farm usfarm broken, quotes stale until it is back: farm notice",
                                             "Market data farm usopt broken, quotes stale until it is back: farm notice",
                                             "Market data farm usfarm OK: farm notice",
                                             "Market data farm usopt OK: farm notice"}));
}

TEST(ScreenState, OnlyHeartbeatsFor30SecondsDegradeDxtradeNotIbkr) {
  ScreenState dxtrade("dxtrade", paper_account(), {}, kStart);
  ScreenState ibkr("ibkr", paper_account(), {}, kStart);
  for (int s = 5; s <= 30; s += 5) dxtrade.apply(event::Heartbeat{}, kStart + seconds(s), kWall);
  EXPECT_EQ(dxtrade.link(kStart + seconds(29)), LinkState::connected);
  EXPECT_EQ(dxtrade.link(kStart + seconds(30)), LinkState::degraded);
  EXPECT_EQ(ibkr.link(kStart + seconds(300)), LinkState::connected);
  // Any real news ends it.
  dxtrade.apply(event::PriceUpdate{quote("AAPL", 1, 2, std::nullopt)}, kStart + seconds(31), kWall);
  EXPECT_EQ(dxtrade.link(kStart + seconds(31)), LinkState::connected);
}

TEST(ScreenState, ClosedStreamMarksEverythingStaleUntilReconnected) {
  ScreenState state("ibkr", paper_account(), {"AAPL"}, kStart);
  state.apply(event::PriceUpdate{quote("AAPL", 1, 2, 1.5)}, kStart, kWall);
  EXPECT_FALSE(state.quote_is_stale("AAPL", kStart + seconds(1)));
  EXPECT_EQ(state.take_unsubscribed(), std::vector<std::string>{"AAPL"});

  state.on_channel_closed(kWall);
  EXPECT_EQ(state.link(kStart), LinkState::disconnected);
  EXPECT_TRUE(state.quote_is_stale("AAPL", kStart + seconds(1)));
  EXPECT_EQ(state.app().quotes.at("AAPL").bid, 1.0);  // the last data stays on screen
  EXPECT_EQ(state.log_entries().back().level, LogLevel::error);

  state.on_reconnected(paper_account(), kStart + seconds(5), kWall);
  EXPECT_EQ(state.link(kStart + seconds(5)), LinkState::connected);
  // A fresh session needs fresh subscriptions.
  EXPECT_EQ(state.take_unsubscribed(), std::vector<std::string>{"AAPL"});
  EXPECT_EQ(state.take_unsubscribed(), std::vector<std::string>{});
}

// A supervised gap: disconnected while reconnecting, the wait's end kept for the header, a
// failed attempt logged once per reason, the summary logged, and subscriptions left to the
// supervisor, which asks for them again itself.
TEST(ScreenState, ASupervisedGapReconnectsWithoutAKey) {
  ScreenState state("ibkr", paper_account(), {"AAPL"}, kStart);
  EXPECT_EQ(state.take_unsubscribed(), std::vector<std::string>{"AAPL"});
  state.apply(event::Reconnecting{1, 1000, "the broker's event stream ended"}, kStart, kWall);
  EXPECT_EQ(state.link(kStart), LinkState::disconnected);
  ASSERT_TRUE(state.reconnecting());
  EXPECT_EQ(state.reconnecting()->attempt, 1);
  EXPECT_EQ(state.reconnecting()->next_at, kStart + seconds(1));
  for (std::int64_t attempt = 2; attempt <= 4; ++attempt) {
    state.apply(event::Reconnecting{attempt, 2000, "connection refused"}, kStart + seconds(attempt), kWall);
  }
  EXPECT_EQ(state.reconnecting()->attempt, 4);
  state.apply(event::Reconciled{9000, {"position AAPL 0 → 100"}, "While disconnected (9 s): position AAPL 0 → 100"},
              kStart + seconds(9), kWall);
  EXPECT_EQ(state.link(kStart + seconds(9)), LinkState::connected);
  EXPECT_FALSE(state.reconnecting());
  EXPECT_EQ(state.take_unsubscribed(), std::vector<std::string>{});

  std::vector<std::string> lines;
  for (const auto& entry : state.log_entries()) lines.push_back(entry.text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Connection lost: the broker's event stream ended; reconnecting in 1 s (attempt 1)",
                       "Reconnect attempt 1 failed: connection refused; next in 2 s (attempt 2)",
                       "While disconnected (9 s): position AAPL 0 → 100"}));
  EXPECT_EQ(state.log_entries().back().level, LogLevel::warning);

  state.apply(event::Reconnecting{1, 1000, "the broker's event stream ended"}, kStart + seconds(20), kWall);
  state.apply(event::ReconnectStopped{"login failed: Invalid username or password"}, kStart + seconds(21), kWall);
  EXPECT_FALSE(state.reconnecting());
  EXPECT_EQ(state.link(kStart + seconds(21)), LinkState::disconnected);
  EXPECT_EQ(state.log_entries().back().text,
            "Reconnecting stopped: login failed: Invalid username or password (r connects again)");
}

TEST(ScreenState, WatchedSymbolsAreAskedForThenHeldEachOnce) {
  auto app = paper_account();
  app.apply(event::Positions{"ACC-1", {position("TSLA", 1, 1), position("AAPL", 1, 1)}});
  ScreenState state("ibkr", std::move(app), {"AAPL", "MSFT", "AAPL"}, kStart);
  EXPECT_EQ(state.watched_symbols(), (std::vector<std::string>{"AAPL", "MSFT", "TSLA"}));
  EXPECT_TRUE(state.watch("NVDA"));
  EXPECT_FALSE(state.watch("NVDA"));
  EXPECT_EQ(state.take_unsubscribed(), (std::vector<std::string>{"AAPL", "MSFT", "NVDA", "TSLA"}));
  // A new position is watched, and only it needs subscribing.
  state.apply(event::Positions{"ACC-1", {position("TSLA", 1, 1), position("AMD", 3, 100)}}, kStart,
              kWall);
  EXPECT_EQ(state.take_unsubscribed(), std::vector<std::string>{"AMD"});
}

TEST(ScreenState, OrderChangesAreLogged) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  state.apply(event::Orders{"ACC-1", {order("1", "AAPL", "BUY", 10, 170, "WORKING")}}, kStart, kWall);
  state.apply(event::Orders{"ACC-1", {order("1", "AAPL", "BUY", 10, 170, "WORKING")}}, kStart, kWall);
  state.apply(event::Orders{"ACC-1", {order("1", "AAPL", "BUY", 10, 170, "FILLED")}}, kStart, kWall);
  ASSERT_EQ(state.log_entries().size(), 2u);
  EXPECT_EQ(state.log_entries()[0].text, "Order 1: BUY AAPL LIMIT WORKING");
  EXPECT_EQ(state.log_entries()[1].text, "Order 1: BUY AAPL LIMIT FILLED");
}

TEST(WorkingOrders, FinalStatusesOfBothBrokers) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"WORKING", true},   {"PreSubmitted", true}, {"Submitted", true}, {std::nullopt, true},
      {"COMPLETED", false}, {"Filled", false},     {"CANCELED", false}, {"Cancelled", false},
      {"REJECTED", false}, {"EXPIRED", false},
  };
  for (const auto& [status, working] : cases) {
    Order o;
    o.status = status;
    EXPECT_EQ(is_working(o), working) << status.value_or("<none>");
  }
  Order final_flag;
  final_flag.status = "WORKING";
  final_flag.finalStatus = true;
  EXPECT_FALSE(is_working(final_flag));
}

}  // namespace
}  // namespace vellix_tui
