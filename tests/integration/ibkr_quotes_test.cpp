// IBKR quotes, connectivity notices and their ends through the core library against
// tws-sim: subscriptions (live, delayed after TWS's refusal, a closed market's -1), the
// refusals subscribe_quotes reports, TWS's connectivity notices as events with the quotes
// requested again after "data lost", and disconnect cancelling every request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "integration/ibkr_fixture.hpp"
#include "broker/state.hpp"

namespace {

using vellix_test::IbkrRun;
using vellix_test::TwsSimulator;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
using Clock = std::chrono::steady_clock;

broker::BrokerSession connect_to(IbkrRun& run, const TwsSimulator& sim, std::int32_t client_id) {
  auto config = vellix_core::config::Config::load(run.write_config(sim, vellix_test::ibkr_client(client_id)));
  EXPECT_TRUE(config) << config.error().display();
  auto session = vellix_core::connect(*config);
  EXPECT_TRUE(session) << session.error().display();
  return std::move(*session);
}

// Applies events to `state` until `done` says so (true) or 20 s pass (false). `seen` sees
// every event first.
bool fold_until(vellix_core::Receiver<broker::BrokerEvent>& events, vellix_core::state::AppState& state,
                const std::function<bool(const vellix_core::state::AppState&)>& done,
                const std::function<void(const broker::BrokerEvent&)>& seen = nullptr) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  broker::BrokerEvent ev;
  while (!done(state)) {
    if (events.recv_until(deadline, ev) != vellix_core::RecvStatus::Ok) return false;
    if (seen) seen(ev);
    state.apply(std::move(ev));
  }
  return true;
}

// How many REQ_MKT_DATA the stand-in got per symbol.
std::map<std::string, int> requests_by_symbol(const TwsSimulator& sim) {
  std::map<std::string, int> count;
  for (const auto& f : sim.messages("REQ_MKT_DATA")) ++count[f.at(3)];  // version, reqId, conId, symbol
  return count;
}

int fields_carried(const vellix_core::types::PriceQuote& q) {
  return q.bid.has_value() + q.ask.has_value() + q.last.has_value() + q.time.has_value();
}

TEST(IbkrQuotes, LiveDelayedAndClosedMarketsEachReachTheStateAsTheyAre) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"marketData": {"tickIntervalMs": 50, "notSubscribed": {"TSLA": 354, "MSFT": 10089},
                                              "closed": ["IBM"]}})");
  ASSERT_TRUE(sim->running());
  auto session = connect_to(run, *sim, 91);
  ASSERT_TRUE(session.handle);
  auto handle = session.handle;
  // Subscribed before the streamer starts: the ticks wait for it.
  ASSERT_TRUE(handle->subscribe_quotes({"AAPL", "TSLA"}));
  auto stream = broker::start(std::move(session.streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  // Again for AAPL: no second request; new ones for the others.
  auto more = handle->subscribe_quotes({"AAPL", "MSFT", "IBM", "IBM"});
  ASSERT_TRUE(more) << more.error().display();

  vellix_core::state::AppState state;
  int updates = 0;
  bool one_field_each = true;
  const auto full = [](const vellix_core::state::AppState& s, const std::string& symbol, bool with_book) {
    const auto it = s.quotes.find(symbol);
    return it != s.quotes.end() && it->second.last && it->second.time && (!with_book || (it->second.bid && it->second.ask));
  };
  ASSERT_TRUE(fold_until(
      stream->events, state,
      [&](const auto& s) { return full(s, "AAPL", true) && full(s, "TSLA", true) && full(s, "MSFT", true) && full(s, "IBM", false) && updates > 40; },
      [&](const broker::BrokerEvent& ev) {
        if (const auto* p = std::get_if<event::PriceUpdate>(&ev)) {
          ++updates;
          one_field_each = one_field_each && fields_carried(p->quote) == 1;
        }
      }));
  EXPECT_TRUE(one_field_each);
  const auto& aapl = state.quotes.at("AAPL");
  EXPECT_EQ(aapl.delayed, false);
  // The script's cycle: last within ten cents above 189.50, the book a cent either side.
  EXPECT_GE(*aapl.last, 189.5);
  EXPECT_LE(*aapl.last, 189.59);
  EXPECT_GT(*aapl.time, 1'600'000'000'000);
  EXPECT_EQ(state.quotes.at("TSLA").delayed, true);
  EXPECT_EQ(state.quotes.at("MSFT").delayed, true);
  // A closed market's -1 never becomes a price.
  EXPECT_FALSE(state.quotes.at("IBM").bid);
  EXPECT_FALSE(state.quotes.at("IBM").ask);
  EXPECT_EQ(state.quotes.at("IBM").delayed, false);

  // TSLA was refused live data and asked again; once delayed data is allowed for the session,
  // MSFT gets it at its first request.
  EXPECT_EQ(requests_by_symbol(*sim), (std::map<std::string, int>{{"AAPL", 1}, {"IBM", 1}, {"MSFT", 1}, {"TSLA", 2}}));
  EXPECT_EQ(sim->messages("REQ_MARKET_DATA_TYPE"), (std::vector<TwsSimulator::Fields>{{"1", "3"}}));

  handle->disconnect();
  // Every request still streaming (each symbol's latest) is cancelled with TWS.
  std::map<std::string, std::string> latest;
  for (const auto& f : sim->messages("REQ_MKT_DATA")) latest[f.at(3)] = f.at(1);
  const auto all_cancelled = [&] {
    std::set<std::string> cancelled;
    for (const auto& f : sim->messages("CANCEL_MKT_DATA")) cancelled.insert(f.at(1));
    return std::all_of(latest.begin(), latest.end(), [&](const auto& l) { return cancelled.count(l.second) > 0; });
  };
  const auto wait_end = Clock::now() + std::chrono::seconds(10);
  while (!all_cancelled() && Clock::now() < wait_end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(all_cancelled());
  broker::BrokerEvent ev;
  vellix_core::RecvStatus status;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while ((status = stream->events.recv_until(deadline, ev)) == vellix_core::RecvStatus::Ok) {
  }
  EXPECT_EQ(status, vellix_core::RecvStatus::Closed);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(IbkrQuotes, SubscribeReportsWhatTwsRefusedAndKeepsTheRest) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"marketData": {"notSubscribed": {"AMD": 10089}, "noDelayedData": ["AMD"]}})");
  ASSERT_TRUE(sim->running());
  auto session = connect_to(run, *sim, 92);
  ASSERT_TRUE(session.handle);
  auto refused = session.handle->subscribe_quotes({"ZZZZ", "AAPL", "AMD"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "config error: Quote subscription failed for ZZZZ: No security definition has been found for the "
            "request (code 200); AMD: Requested market data is not subscribed. Delayed market data is not "
            "enabled. (code 10168)");
  // The refused symbols are not held: asking again asks TWS again; AAPL is not asked twice.
  EXPECT_FALSE(session.handle->subscribe_quotes({"ZZZZ", "AAPL"}));
  EXPECT_EQ(requests_by_symbol(*sim), (std::map<std::string, int>{{"AAPL", 1}, {"AMD", 2}, {"ZZZZ", 2}}));
  session.handle->disconnect();
  EXPECT_EQ(session.handle->subscribe_quotes({"MSFT"}).error().display(), "config error: IBKR client disconnected");
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// A TWS that never answers the request: the call gives up waiting after its bound and the
// subscription stands (a quiet market sends nothing either).
TEST(IbkrQuotes, ATwsThatDoesNotAnswerHoldsTheCallOnlyBriefly) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"behaviour": {"silent": ["REQ_MKT_DATA"]}})");
  ASSERT_TRUE(sim->running());
  auto session = connect_to(run, *sim, 93);
  ASSERT_TRUE(session.handle);
  const auto start = Clock::now();
  EXPECT_TRUE(session.handle->subscribe_quotes({"AAPL"}));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  session.handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(IbkrQuotes, ConnectivityNoticesReachTheConsumerAndLostDataIsRequestedAgain) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"marketData": {"tickIntervalMs": 50},
                               "connectivity": [{"afterMs": 1500, "code": 1100}, {"afterMs": 2000, "code": 1101},
                                                {"afterMs": 2500, "code": 1102}]})");
  ASSERT_TRUE(sim->running());
  auto session = connect_to(run, *sim, 94);
  ASSERT_TRUE(session.handle);
  auto handle = session.handle;
  auto stream = broker::start(std::move(session.streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  ASSERT_TRUE(handle->subscribe_quotes({"AAPL"}));

  using State = event::ConnectionHealthState;
  std::vector<std::pair<State, std::string>> health;
  int quotes_after_restore = 0;
  vellix_core::state::AppState state;
  ASSERT_TRUE(fold_until(
      stream->events, state, [&](const auto&) { return health.size() == 3 && quotes_after_restore >= 5; },
      [&](const broker::BrokerEvent& ev) {
        if (const auto* h = std::get_if<event::ConnectionHealth>(&ev)) health.emplace_back(h->state, h->text);
        if (std::holds_alternative<event::PriceUpdate>(ev) && health.size() >= 2) ++quotes_after_restore;
      }))
      << "health events: " << health.size() << ", quotes after the restore: " << quotes_after_restore;
  EXPECT_EQ(health, (std::vector<std::pair<State, std::string>>{
                        {State::Lost, "Connectivity between IB and Trader Workstation has been lost."},
                        {State::Restored, "Connectivity between IB and Trader Workstation has been restored - data lost."},
                        {State::Restored,
                         "Connectivity between IB and Trader Workstation has been restored - data maintained."}}));
  // Only 1101 lost the data: one request again, not one per notice.
  EXPECT_EQ(requests_by_symbol(*sim), (std::map<std::string, int>{{"AAPL", 2}}));
  handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// TWS going away mid-stream: the quote reader says so once and ends; no quote is invented,
// and disconnect still closes the channel.
TEST(IbkrQuotes, ATwsThatGoesAwayEndsTheQuotesWithoutAHang) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"marketData": {"tickIntervalMs": 20}})");
  ASSERT_TRUE(sim->running());
  auto session = connect_to(run, *sim, 95);
  ASSERT_TRUE(session.handle);
  auto handle = session.handle;
  auto stream = broker::start(std::move(session.streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  ASSERT_TRUE(handle->subscribe_quotes({"MSFT"}));
  vellix_core::state::AppState state;
  ASSERT_TRUE(fold_until(stream->events, state, [](const auto& s) { return s.quotes.count("MSFT") > 0; }));
  sim->terminate();
  EXPECT_EQ(sim->wait_exit(std::chrono::seconds(10)), 0);
  handle->disconnect();
  broker::BrokerEvent ev;
  vellix_core::RecvStatus status;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while ((status = stream->events.recv_until(deadline, ev)) == vellix_core::RecvStatus::Ok) {
    if (const auto* p = std::get_if<event::PriceUpdate>(&ev)) {
      EXPECT_EQ(p->quote.symbol, "MSFT");
      EXPECT_EQ(fields_carried(p->quote), 1);
    }
  }
  EXPECT_EQ(status, vellix_core::RecvStatus::Closed);
}

}  // namespace
