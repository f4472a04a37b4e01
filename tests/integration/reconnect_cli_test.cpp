// `events --reconnect` and `quotes --reconnect` against the simulators' scripted faults: TWS
// restarting with a stop filled while nobody was connected, a DXtrade session expired, its push
// channel gone silent, and a re-login the platform refuses. Each gap is recovered within the backoff's bound with the
// same client id, the summary names what changed, and the simulators' logs show nothing sent
// twice: no order request at all, one login per session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "integration/ibkr_fixture.hpp"
#include "integration/sim_fixture.hpp"
#include "support/fresh_process.hpp"

namespace {

namespace bj = boost::json;
using vellix_test::IbkrRun;
using vellix_test::Keyring;
using vellix_test::SimRun;
using vellix_test::ibkr_client;

// Every line of an `events` run by event name, the quotes left out.
std::vector<bj::object> events_of(const std::string& out, const std::string& name = "") {
  std::vector<bj::object> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    bj::object event = bj::parse(line).as_object();
    if (event.at("event").as_string() == "PriceUpdate") continue;
    if (name.empty() || event.at("event").as_string() == name) found.push_back(std::move(event));
  }
  return found;
}

std::vector<std::string> texts(const bj::value& array) {
  std::vector<std::string> out;
  for (const auto& v : array.as_array()) out.emplace_back(v.as_string());
  return out;
}

std::size_t count_messages(const vellix_test::TwsSimulator& sim, const std::string& name) {
  return sim.messages(name).size();
}

// TWS restarts 2.5 s in and is down 2 s; AAPL falls through order 12's stop (SELL 50 STP 170)
// 3.5 s in, so the stop fills while no client is connected.
constexpr const char* kTwsRestart =
    R"({"faults": [{"afterSeconds": 2.5, "kind": "restart", "downSeconds": 2}],
        "marketData": {"paths": {"AAPL": [180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 180, 165]}}})";

TEST(ReconnectCli, EventsGoOnAcrossATwsRestartAndSayWhatFilledMeanwhile) {
  IbkrRun run;
  auto sim = run.start_sim(kTwsRestart);
  ASSERT_TRUE(sim->running());
  const auto r = run.cli(run.write_config(*sim, ibkr_client(7)), {"events", "--reconnect", "--seconds", "9"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.err, ::testing::HasSubstr(
                         "Listening for broker events for 9 s, reconnecting when the connection is lost...\n"));

  const auto down = events_of(r.out, "Reconnecting");
  ASSERT_GE(down.size(), 2u) << r.out;
  EXPECT_EQ(down[0].at("payload").at("attempt").as_int64(), 1);
  EXPECT_EQ(down[0].at("payload").at("reason").as_string(), "the broker's event stream ended");
  EXPECT_EQ(down[1].at("payload").at("attempt").as_int64(), 2);
  // The first attempt came while TWS was still down: refused, and said so.
  EXPECT_THAT(std::string(down[1].at("payload").at("reason").as_string()), ::testing::HasSubstr("Connection refused"));
  for (const auto& d : down) {
    const auto wait = d.at("payload").at("next_attempt_ms").as_int64();
    const auto attempt = d.at("payload").at("attempt").as_int64();
    EXPECT_GE(wait, attempt == 1 ? 900 : 1800);
    EXPECT_LE(wait, attempt == 1 ? 1100 : 2200);
  }

  const auto reconciled = events_of(r.out, "Reconciled");
  ASSERT_EQ(reconciled.size(), 1u) << r.out;
  const auto& payload = reconciled[0].at("payload");
  EXPECT_EQ(texts(payload.at("changes")),
            (std::vector<std::string>{"order 12 no longer listed (filled or cancelled)", "position AAPL 100 → 50"}));
  EXPECT_TRUE(std::regex_match(std::string(payload.at("summary").as_string()),
                               std::regex("While disconnected \\(\\d s\\): order 12 no longer listed \\(filled or "
                                          "cancelled\\); position AAPL 100 → 50")))
      << payload.at("summary");
  // Down 2 s from 2.5 s; attempts 1.1 s and 2.2 s apart at most, and a connect in between.
  EXPECT_LE(payload.at("gap_ms").as_int64(), 5000);
  EXPECT_GE(payload.at("gap_ms").as_int64(), 1800);
  // The fresh snapshot came before the summary, so a consumer folding the lines holds 50 AAPL.
  const auto all = events_of(r.out);
  auto summary_at = std::find_if(all.begin(), all.end(), [](const bj::object& e) { return e.at("event") == "Reconciled"; });
  ASSERT_NE(summary_at, all.begin());
  EXPECT_EQ((summary_at - 1)->at("event").as_string(), "AccountMetrics");
  EXPECT_EQ((summary_at - 2)->at("event").as_string(), "Orders");
  EXPECT_EQ((summary_at - 3)->at("event").as_string(), "Positions");

  // Two sessions, both as client 7, and no order request from either.
  const auto starts = sim->messages("START_API");
  ASSERT_EQ(starts.size(), 2u);
  for (const auto& fields : starts) EXPECT_EQ(fields.at(1), "7");
  EXPECT_EQ(count_messages(*sim, "PLACE_ORDER"), 0u);
  EXPECT_EQ(count_messages(*sim, "CANCEL_ORDER"), 0u);
  // Each session reads its positions once and keeps the positions subscription open.
  EXPECT_EQ(count_messages(*sim, "REQ_POSITIONS"), 4u);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// TWS shows a client its own fills only; as client 0 (TWS's own orders are 0's) the executions
// name the stop's fill, asked for once, from a time before the gap.
TEST(ReconnectCli, TheExecutionsNameAStopFilledDuringTheGap) {
  IbkrRun run;
  auto sim = run.start_sim(kTwsRestart);
  ASSERT_TRUE(sim->running());
  const auto r = run.cli(run.write_config(*sim, ibkr_client(0)), {"events", "--reconnect", "--seconds", "8"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto reconciled = events_of(r.out, "Reconciled");
  ASSERT_EQ(reconciled.size(), 1u) << r.out;
  const auto changes = texts(reconciled[0].at("payload").at("changes"));
  ASSERT_EQ(changes.size(), 2u) << reconciled[0];
  EXPECT_TRUE(std::regex_match(changes[0], std::regex("order 12 FILLED 50 AAPL @ 1\\d\\d(\\.\\d+)?"))) << changes[0];
  EXPECT_EQ(changes[1], "position AAPL 100 → 50");
  const auto asked = sim->messages("REQ_EXECUTIONS");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(count_messages(*sim, "PLACE_ORDER"), 0u);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(ReconnectCli, QuotesGoOnAcrossATwsRestartSubscribedAgain) {
  IbkrRun run;
  auto sim = run.start_sim(kTwsRestart);
  ASSERT_TRUE(sim->running());
  const auto r = run.cli(run.write_config(*sim, ibkr_client(8)), {"quotes", "MSFT", "--reconnect", "--seconds", "8"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.err, ::testing::HasSubstr(
                         "Connection lost: the broker's event stream ended; reconnecting in 1 s (attempt 1)\n"));
  EXPECT_THAT(r.err, ::testing::HasSubstr("Reconnect attempt 1 failed: "));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("\nWhile disconnected \\(\\d s\\): order 12 no longer listed")))
      << r.err;
  // One subscription per session; quotes printed after the gap as before it.
  const auto asked = sim->messages("REQ_MKT_DATA");
  EXPECT_EQ(asked.size(), 2u);
  const auto after_gap = r.out.rfind("MSFT bid=");
  EXPECT_NE(after_gap, std::string::npos);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// TWS takes the order and never answers; the connection drops 1.5 s in, within the wait for the
// answer. Whatever TWS did with it is unknown: exit 1, say so and what to check, never resend.
TEST(ReconnectCli, AnOrderCutOffBeforeItsAnswerIsOutcomeUnknownAndSentOnce) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"place", "AAPL", "BUY", "10", "--price", "150", "--yes"},
       "place failed: config error: Order 1001: outcome unknown: the connection to TWS was lost before it answered "
       "(TWS closed the connection); check `vellix-cli orders` before placing it again\n"},
      {{"modify", "DU1234567", "11", "--price", "149", "--yes"},
       "modify failed: config error: Change of order 11: outcome unknown: the connection to TWS was lost before it "
       "answered (TWS closed the connection); check the order before trying again\n"},
      {{"protect", "MSFT", "MSFT", "--take-profit", "450", "--yes"},
       "protect failed: config error: The take profit order 1002: outcome unknown: the connection to TWS was lost "
       "before it answered (TWS closed the connection); check `vellix-cli orders` before protecting the position "
       "again\n"},
  };
  for (const auto& c : cases) {
    IbkrRun run;
    auto sim = run.start_sim(
        R"({"behaviour": {"silent": ["PLACE_ORDER"]}, "faults": [{"afterSeconds": 1.5, "kind": "drop"}]})");
    ASSERT_TRUE(sim->running());
    // Client 0 may change the scenario's orders, which TWS itself placed.
    const auto r = run.cli(run.write_config(*sim, ibkr_client(0)), c.args);
    EXPECT_EQ(r.exit_status, 1) << c.args[0] << ": " << r.err;
    EXPECT_THAT(r.err, ::testing::EndsWith(c.line)) << c.args[0];
    EXPECT_EQ(count_messages(*sim, "PLACE_ORDER"), 1u) << c.args[0];
  }
}

std::size_t logins(const vellix_test::Simulator& sim) { return sim.requests("POST", "/api/auth/login").size(); }

std::size_t order_requests(const vellix_test::Simulator& sim) {
  std::size_t n = 0;
  for (const auto& path : sim.requested_paths()) {
    if (path.find("/api/orders") != std::string::npos && path.rfind("GET ", 0) != 0) ++n;
  }
  return n;
}

TEST(ReconnectCli, EventsLogInAgainAfterAnExpiredDxtradeSession) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"faults": [{"at": 1, "kind": "expireSession"}]})");
  ASSERT_TRUE(sim->running());
  const auto r = run.cli_args(run.write_config(sim->base_url()), {"events", "--reconnect", "--seconds", "12"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto down = events_of(r.out, "Reconnecting");
  ASSERT_GE(down.size(), 1u) << r.out;
  EXPECT_EQ(down[0].at("payload").at("reason").as_string(), "the broker's event stream ended");
  const auto reconciled = events_of(r.out, "Reconciled");
  ASSERT_EQ(reconciled.size(), 1u) << r.out;
  EXPECT_TRUE(std::regex_match(std::string(reconciled[0].at("payload").at("summary").as_string()),
                               std::regex("While disconnected \\(\\d+ s\\): nothing changed")))
      << reconciled[0];
  EXPECT_EQ(logins(*sim), 2u);
  EXPECT_EQ(order_requests(*sim), 0u);
}

// The push channel stays open and goes silent 1 s in, its pings unanswered: after three read
// time-outs the stream ends and the supervisor connects again. The new channel is as quiet
// (no quotes asked for, padding every 60 s) but answers its pings, so it is kept to the end.
TEST(ReconnectCli, EventsReconnectWhenThePushChannelFallsSilent) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"faults": [{"at": 1, "kind": "silencePush"}]})");
  ASSERT_TRUE(sim->running());
  const auto r = run.cli_args(run.write_config(sim->base_url()), {"events", "--reconnect", "--seconds", "40"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  const auto down = events_of(r.out, "Reconnecting");
  ASSERT_EQ(down.size(), 1u) << r.out;
  EXPECT_EQ(down[0].at("payload").at("reason").as_string(), "the broker's event stream ended");
  const auto reconciled = events_of(r.out, "Reconciled");
  ASSERT_EQ(reconciled.size(), 1u) << r.out;
  EXPECT_TRUE(std::regex_match(std::string(reconciled[0].at("payload").at("summary").as_string()),
                               std::regex("While disconnected \\(\\d+ s\\): nothing changed")))
      << reconciled[0];
  EXPECT_EQ(logins(*sim), 2u);
  EXPECT_EQ(order_requests(*sim), 0u);
}

TEST(ReconnectCli, ARefusedReloginStopsTheRetriesWithALine) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(
      R"({"faults": [{"at": 1, "kind": "refuseLogin"}, {"at": 1.2, "kind": "closePush"}]})");
  ASSERT_TRUE(sim->running());
  const auto r = run.cli_args(run.write_config(sim->base_url()), {"events", "--reconnect", "--seconds", "20"});
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const auto stopped = events_of(r.out, "ReconnectStopped");
  ASSERT_EQ(stopped.size(), 1u) << r.out;
  const std::string reason(stopped[0].at("payload").at("reason").as_string());
  EXPECT_THAT(reason, ::testing::StartsWith("login failed: "));
  EXPECT_THAT(r.err, ::testing::HasSubstr("Reconnecting stopped: " + reason));
  // One refused attempt, never a second: a wrong password is not mended by trying again.
  EXPECT_EQ(logins(*sim), 2u);
  EXPECT_EQ(events_of(r.out, "Reconnecting").size(), 1u);
}

}  // namespace
