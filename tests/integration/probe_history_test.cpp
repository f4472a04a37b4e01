// probe-history end to end against dxtrade-sim: the exact output east of New York just after
// local midnight and west of it just before (the clock set through VELLIX_TEST_NOW_MS), a
// failed history request, a push channel that closes while listening, and a silent one that
// must not hold the exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;

// The four working and finished orders of the scenario's first account, as connecting saw them.
const std::string kHandshakeLines =
    "Orders from WS handshake: 4\n"
    "  [handshake] AMD WORKING chain=7730001\n"
    "  [handshake] AAPL WORKING chain=7730002\n"
    "  [handshake] MSFT COMPLETED chain=7730003\n"
    "  [handshake] NVDA CANCELED chain=7730004\n";

// The scenario's one order of 2026-02-27 (New York), in the JSON output form.
const char* const kHistoryOrder = R"({
  "account": "9120001",
  "orderId": "7720118",
  "orderCode": "DX-7720118",
  "version": 2,
  "clientOrderId": "gwt-uid-1187-0b9e7c44-58a1-4f0e-8d6b-3c2a1f9e7d50",
  "actionCode": "NEW",
  "legCount": 1,
  "type": "MARKET",
  "instrument": "TSLA",
  "status": "COMPLETED",
  "finalStatus": true,
  "side": "SELL",
  "tif": "DAY",
  "legs": [
    {
      "instrument": "TSLA",
      "positionEffect": "OPENING",
      "price": null,
      "legRatio": 1.0,
      "quantity": -20.0,
      "filledQuantity": 20.0,
      "remainingQuantity": 0.0,
      "averagePrice": 251.3
    }
  ],
  "issueTime": "2026-02-27T20:59:57Z",
  "transactionTime": "2026-02-27T20:59:58Z",
  "orderChainId": "7720118",
  "quantity": -20.0,
  "limitPrice": null,
  "averagePrice": 251.3,
  "filledQuantity": 20.0,
  "remainingQuantity": 0.0,
  "timeInForce": "DAY"
}
)";

// The account switch of connecting is answered without its pushes, so that nothing of it can
// arrive on the push channel while the probe listens and the output is the same every run.
const std::string kQuietSwitch = R"({"path": "/api/accounts/switch", "status": 200, "body": "{}"})";

ProcessResult probe(SimRun& run, const std::string& base, const char* tz, const char* now_ms) {
  return run.cli(run.write_config(base), "probe-history", {{"TZ", tz}, {"VELLIX_TEST_NOW_MS", now_ms}});
}

TEST(ProbeHistory, ExactOutputEastAfterAndWestBeforeLocalMidnight) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [)" + kQuietSwitch + "]}");
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();

  // Tokyo at 00:30 on 2026-03-03: New York's midnight of that date is still to come, so the
  // window is empty and the platform pushes an empty list.
  auto east = std::async(std::launch::async, [&] { return probe(run, base, "Asia/Tokyo", "1772465400000"); });
  // Los Angeles one second before midnight on 2026-02-27: that New York day's one order.
  auto west = std::async(std::launch::async, [&] {
    return probe(run, base, "America/Los_Angeles", "1772265599000");
  });

  ProcessResult e = east.get();
  EXPECT_EQ(e.exit_status, 0) << e.err;
  EXPECT_EQ(e.err, vellix_test::connecting_line(base) + kHandshakeLines +
                       "POST /api/orders/historyToOrders from=1772514000000 to=1772465400000 "
                       "(2026-03-03 00:00:00 EST -> 2026-03-03 00:30:00 +09:00)\n"
                       "POST sent, listening for WS response...\n");
  EXPECT_EQ(e.out,
            "=== ORDERS event: account=9120001 count=0 ===\n"
            "No ORDERS events received within 10s after POST.\n");

  ProcessResult w = west.get();
  EXPECT_EQ(w.exit_status, 0) << w.err;
  EXPECT_EQ(w.err, vellix_test::connecting_line(base) + kHandshakeLines +
                       "POST /api/orders/historyToOrders from=1772168400000 to=1772265599000 "
                       "(2026-02-27 00:00:00 EST -> 2026-02-27 23:59:59 -08:00)\n"
                       "POST sent, listening for WS response...\n");
  EXPECT_EQ(w.out, std::string("=== ORDERS event: account=9120001 count=1 ===\n") + kHistoryOrder +
                       "Total orders received: 1\n");

  std::vector<std::string> asked;
  for (const auto& r : sim->requests("POST", "/api/orders/historyToOrders")) asked.push_back(r.target);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"/api/orders/historyToOrders?from=1772168400000&to=1772265599000",
                                             "/api/orders/historyToOrders?from=1772514000000&to=1772465400000"}));
}

TEST(ProbeHistory, FailedRequestEndsAtOnceAndAClosingChannelEndsListening) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto refusing = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [
      {"path": "/api/orders/historyToOrders", "status": 500, "contentType": "text/plain", "body": "history is down"}]})");
  // (Its connection is left after the switch's pushes: they are not what this run is about.)
  // Answers without pushing anything, then closes the push channel about 3 s into listening
  // (connecting takes about 5 s after the initial state).
  auto closing = run.start_sim(R"({"push": {"quoteIntervalMs": 0, "frames": [{"close": true, "delayMs": 8000}]},
      "rules": [{"path": "/api/orders/historyToOrders", "status": 200, "body": "{}"}, )" + kQuietSwitch + "]}");
  ASSERT_TRUE(refusing->running());
  ASSERT_TRUE(closing->running());

  auto failed = std::async(std::launch::async, [&] {
    return probe(run, refusing->base_url(), "UTC", "1772481600000");
  });
  const auto started = std::chrono::steady_clock::now();
  ProcessResult c = probe(run, closing->base_url(), "UTC", "1772481600000");
  const auto took = std::chrono::steady_clock::now() - started;

  ProcessResult f = failed.get();
  EXPECT_EQ(f.exit_status, 1);
  EXPECT_EQ(f.out, "");
  EXPECT_THAT(f.err, EndsWith("POST /api/orders/historyToOrders from=1772427600000 to=1772481600000 "
                              "(2026-03-02 00:00:00 EST -> 2026-03-02 20:00:00 +00:00)\n"
                              "POST failed: HTTP error: HTTP 500 from " + refusing->base_url() +
                              "/api/orders/historyToOrders?from=1772427600000&to=1772481600000: history is down\n"));
  EXPECT_EQ(f.err.find("listening"), std::string::npos);

  EXPECT_EQ(c.exit_status, 0) << c.err;
  EXPECT_THAT(c.err, EndsWith("POST sent, listening for WS response...\n[ws] disconnected\n"));
  EXPECT_EQ(c.out, "No ORDERS events received within 10s after POST.\n");
  // Connecting takes about 5 s: a run that listened its full 10 s would take 15.
  EXPECT_LT(took, std::chrono::seconds(13));
}

TEST(ProbeHistory, SilentPushChannelDoesNotHoldTheExit) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0, "heartbeatSeconds": 0},
      "rules": [{"path": "/api/orders/historyToOrders", "status": 200, "body": "{}"}, )" + kQuietSwitch + "]}");
  ASSERT_TRUE(sim->running());
  ProcessResult r = probe(run, sim->base_url(), "UTC", "1772481600000");
  const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "No ORDERS events received within 10s after POST.\n");

  std::int64_t asked_at = 0;
  for (const auto& e : sim->events("request")) {
    if (std::string_view(e.at("target").as_string()).starts_with("/api/orders/historyToOrders")) {
      asked_at = e.at("time").to_number<std::int64_t>();
    }
  }
  ASSERT_GT(asked_at, 0);
  // Ten seconds of listening, then out: a push thread blocked in its 5-second read must not
  // keep the process alive.
  const std::int64_t after_request = ended - asked_at;
  RecordProperty("exit_ms_after_request", std::to_string(after_request));
  EXPECT_GE(after_request, 10000);
  EXPECT_LT(after_request, 11500);
}

}  // namespace
