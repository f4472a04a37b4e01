// IBKR live data against tws-sim, without lag or silence: a position TWS pushes reaches the
// consumer long before the poll would have read it, each position's daily P&L follows, a
// stalled TWS (SIGSTOP) turns the heartbeat's health Lost and back, a broken market data farm
// is reported with its name, and --client-id moves the first client id tried.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "broker/broker.hpp"
#include "broker/state.hpp"
#include "config/config.hpp"
#include "ibkr/connect_tws.hpp"
#include "integration/ibkr_fixture.hpp"

namespace {

using vellix_test::IbkrRun;
namespace broker = vellix_core::broker;
namespace event = broker::event;
using Clock = std::chrono::steady_clock;

// A poll far beyond any wait below, so that whatever arrives came by the subscription; a
// heartbeat short enough for a test.
vellix_core::ibkr::Timing live_timing() {
  vellix_core::ibkr::Timing timing;
  timing.poll_period = std::chrono::minutes(10);
  timing.poll_slice = std::chrono::milliseconds(50);
  timing.heartbeat_period = std::chrono::milliseconds(300);
  timing.heartbeat_bound = std::chrono::milliseconds(700);
  return timing;
}

vellix_core::Result<broker::BrokerSession> connect_with(IbkrRun& run, const vellix_test::TwsSimulator& sim,
                                                        std::int32_t client_id) {
  auto config = vellix_core::config::Config::load(run.write_config(sim, vellix_test::ibkr_client(client_id)));
  if (!config) return std::move(config).error();
  return vellix_core::ibkr::connect(
      *config,
      [](const std::string& address, std::int32_t id) { return vellix_core::ibkr::tws::connect(address, id); },
      live_timing());
}

// Takes events into `state` until `done` holds, each also shown to `seen`; false after 15 s.
template <typename Done, typename Seen>
bool take_until(vellix_core::Receiver<broker::BrokerEvent>& events, vellix_core::state::AppState& state,
                Done done, Seen seen) {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  broker::BrokerEvent ev;
  while (!done(state)) {
    if (events.recv_until(deadline, ev) != vellix_core::RecvStatus::Ok) return false;
    seen(ev);
    state.apply(std::move(ev));
  }
  return true;
}

std::optional<double> quantity_of(const vellix_core::state::AppState& state, const std::string& symbol) {
  for (const auto& p : state.positions) {
    if (p.symbol == symbol) return p.quantity;
  }
  return std::nullopt;
}

TEST(IbkrLiveData, PushedPositionsAndTheirDailyPnlArriveWithoutThePoll) {
  IbkrRun run;
  // A fill elsewhere takes AAPL in DU1234567 from 100 to 150, then closes MSFT.
  auto sim = run.start_sim(R"({"positionPushes": [
      {"afterMs": 1500, "account": "DU1234567", "symbol": "AAPL", "quantity": 150, "averageCost": 170},
      {"afterMs": 2000, "account": "DU1234567", "symbol": "MSFT", "quantity": 0, "averageCost": 0}]})");
  ASSERT_TRUE(sim->running());
  auto session = connect_with(run, *sim, 201);
  ASSERT_TRUE(session) << session.error().display();
  vellix_core::state::AppState state = session->state;
  ASSERT_TRUE(quantity_of(state, "MSFT"));
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();

  std::vector<std::vector<std::string>> shown;  // the symbols of each Positions event
  ASSERT_TRUE(take_until(
      stream->events, state,
      [](const auto& s) {
        const auto pnl = s.position_pnl.find("AAPL");
        return quantity_of(s, "AAPL") == 150.0 && !quantity_of(s, "MSFT") && pnl != s.position_pnl.end() &&
               pnl->second.quantity == 150.0;
      },
      [&](const broker::BrokerEvent& ev) {
        if (const auto* p = std::get_if<event::Positions>(&ev)) {
          auto& symbols = shown.emplace_back();
          for (const auto& position : p->positions) symbols.push_back(position.symbol.value_or("?"));
        }
      }))
      << "positions events: " << shown.size();
  // Never a part of the account for the whole: every list held AAPL.
  for (const auto& symbols : shown) EXPECT_NE(std::find(symbols.begin(), symbols.end(), "AAPL"), symbols.end());
  // tws-sim's PNL_SINGLE follows the position: 150 at 170 now, against the day's start of 100
  // at 178.5, all marked at 189.5.
  const auto& aapl = state.position_pnl.at("AAPL");
  EXPECT_EQ(aapl.account_id, "DU1234567");
  EXPECT_EQ(aapl.instrument_id, "265598");
  EXPECT_EQ(aapl.daily, (189.5 - 170) * 150 - (189.5 - 178.5) * 100);
  EXPECT_EQ(aapl.unrealized, (189.5 - 170) * 150);
  EXPECT_EQ(aapl.value, 189.5 * 150);
  EXPECT_EQ(state.position_pnl.count("MSFT"), 0u);  // gone with its position
  // One subscription for the positions; the poll never ran.
  EXPECT_EQ(sim->messages("REQ_POSITIONS").size(), 2u);  // connect's snapshot and the subscription
  // The closed MSFT's P&L is cancelled; the release cancels the rest.
  session->handle.reset();
  const auto requests = sim->messages("REQ_PNL_SINGLE");
  const auto cancels = sim->await_messages("CANCEL_PNL_SINGLE", requests.size());
  EXPECT_EQ(cancels.size(), requests.size());
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(IbkrLiveData, AStalledTwsTurnsTheHeartbeatLostAndItsAnswerRestoresIt) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  auto session = connect_with(run, *sim, 202);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  vellix_core::state::AppState state;
  std::vector<event::ConnectionHealthState> beats;
  const auto heartbeat = [&](const broker::BrokerEvent& ev) {
    if (const auto* h = std::get_if<event::ConnectionHealth>(&ev); h && h->subject == event::HealthSubject::heartbeat) {
      beats.push_back(h->state);
    }
  };
  // Answered while TWS runs: no word at all.
  sim->await_messages("REQ_CURRENT_TIME", 3);
  EXPECT_TRUE(beats.empty());

  sim->pause();
  const auto stalled = Clock::now();
  ASSERT_TRUE(take_until(stream->events, state, [&](const auto&) { return !beats.empty(); }, heartbeat));
  const auto noticed = Clock::now() - stalled;
  sim->resume();
  ASSERT_TRUE(take_until(stream->events, state, [&](const auto&) { return beats.size() == 2; }, heartbeat));
  EXPECT_EQ(beats, (std::vector{event::ConnectionHealthState::Lost, event::ConnectionHealthState::Restored}));
  // Within the period and bound, with room for a loaded machine.
  EXPECT_LT(noticed, std::chrono::seconds(5));
  handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(IbkrLiveData, FarmNoticesNameTheirFarm) {
  IbkrRun run;
  // On tws-sim's clock, from its start: time enough for the client to connect first.
  auto sim = run.start_sim(R"({"faults": [{"afterSeconds": 3, "kind": "notice", "code": 2103, "farm": "usopt"},
                                          {"afterSeconds": 3.2, "kind": "notice", "code": 2157},
                                          {"afterSeconds": 3.4, "kind": "notice", "code": 2104, "farm": "usopt"}]})");
  ASSERT_TRUE(sim->running());
  auto session = connect_with(run, *sim, 203);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  vellix_core::state::AppState state;
  using Seen = std::tuple<event::ConnectionHealthState, event::HealthSubject, std::string>;
  std::vector<Seen> health;
  ASSERT_TRUE(take_until(
      stream->events, state, [&](const auto&) { return health.size() == 3; },
      [&](const broker::BrokerEvent& ev) {
        if (const auto* h = std::get_if<event::ConnectionHealth>(&ev)) health.emplace_back(h->state, h->subject, h->farm);
      }));
  using State = event::ConnectionHealthState;
  using Subject = event::HealthSubject;
  EXPECT_EQ(health, (std::vector<Seen>{{State::Lost, Subject::market_data_farm, "usopt"},
                                       {State::Lost, Subject::security_definition_farm, "secdefnj"},
                                       {State::Restored, Subject::market_data_farm, "usopt"}}));
  handle->disconnect();
}

// --client-id moves the configuration's first choice; an id in use is walked past from there
// (the walk from the configuration's id is in IbkrCli.AFailedConnectionNamesTheCauseWithItsHint).
TEST(IbkrLiveData, ClientIdOptionOverridesTheConfigurationsFirstChoice) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"behaviour": {"clientIdInUse": [212]}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(*sim, vellix_test::ibkr_client(210));
  // The option comes before the command, as -c does.
  vellix_test::ProcessResult chosen = run.cli(config, {"--client-id", "212", "status"});
  EXPECT_EQ(chosen.exit_status, 0) << chosen.err;
  EXPECT_EQ(chosen.err.rfind(vellix_test::ibkr_connect_lines(sim->address(), 212) +
                                 "[ibkr] client_id=212 is in use; trying client_id=213\n"
                                 "[ibkr] connected successfully with client_id=213 (server_version=176)\n",
                             0),
            0u)
      << chosen.err;
  ASSERT_TRUE(vellix_test::await_client_closes(*sim, 1));
  vellix_test::ProcessResult plain = run.cli(config, {"status"});
  EXPECT_EQ(plain.exit_status, 0) << plain.err;
  std::vector<std::string> ids;
  for (const auto& fields : sim->messages("START_API")) ids.push_back(fields.at(1));
  EXPECT_EQ(ids, (std::vector<std::string>{"212", "213", "210"}));

  vellix_test::ProcessResult bad = run.cli(config, {"--client-id", "x", "status"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

}  // namespace
