// A misbehaving DXtrade push channel while connecting: a connection closed right after the
// upgrade, junk frames that must be skipped, and frames that end the collection early. The
// run must neither hang nor crash, and the report shows exactly what arrived before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using vellix_test::AccountSection;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;
using vellix_test::connecting_line;
namespace wire = vellix_test::wire;

// A POSITIONS message for the session's first account holding one position.
std::string positions_message(const std::string& symbol, int quantity, double cost) {
  return R"({"type": "POSITIONS", "accountId": 9120001, "body": [{"uid": "pos-)" + symbol +
         R"(", "accountId": "9120001", "positionKey": {"instrumentId": 2001, "positionCode": "P-)" +
         symbol + R"("}, "quantity": )" + std::to_string(quantity) + R"(, "cost": )" +
         std::to_string(cost) + R"(, "costBasis": )" + std::to_string(cost / quantity) +
         R"(, "symbol": ")" + symbol + R"("}]})";
}

std::string positions_report(const std::string& row) {
  return "Symbol          Qty         Cost   Cost Basis\n"
         "----------------------------------------------\n" +
         row + "\n";
}

TEST(DxtradePush, ConnectionClosedRightAfterUpgrade) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"upgrade": "close-after-upgrade"}})");
  ASSERT_TRUE(sim->running());
  const std::string guarded = run.write_config(sim->base_url());
  const std::string allowed = run.write_config(sim->base_url(), AccountSection{std::nullopt, true});

  auto refused = std::async(std::launch::async, [&] { return run.cli(guarded, "status"); });
  // Nothing was pushed: no account to switch to, an empty state, and still a connection.
  ProcessResult r = run.cli(allowed, "status");
  EXPECT_EQ(r.out, "=== Account Status ===\n\nPositions: 0\nOrders:    0\n");
  EXPECT_EQ(r.err, connecting_line(sim->base_url()));
  EXPECT_EQ(r.exit_status, 0);

  r = refused.get();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, connecting_line(sim->base_url()) +
                       "Connection failed: WebSocket error: The push channel ended before the "
                       "platform sent its account list\n");
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_TRUE(sim->requests("POST", "/api/accounts/switch").empty());
}

// Frames the decoder cannot use are dropped one by one and reading goes on: the last
// POSITIONS message, sent after all of them, is the one the report shows. The upgrade is
// redirected once on the way.
TEST(DxtradePush, JunkFramesAreSkippedAndRedirectedUpgradeIsFollowed) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  const std::string scenario = R"({"push": {"upgrade": "redirect-once", "frames": [
      {"delayMs": 50, "raw": "garbage without any structure"},
      {"raw": "14|{\"type\":\"POS"},
      {"raw": "5|hello|7|{oops}|||"},
      {"raw": "30|{\"type\":\"POSITIONS\",\"body\":7}"},
      {"binary": "binary frames carry nothing"},
      {"oversizedBytes": 1048576},
      {"message": )" + positions_message("IBM", 7, 1234.5) + R"(}]}})";
  auto sim = run.start_sim(scenario);
  ASSERT_TRUE(sim->running());

  ProcessResult r = run.cli(run.write_config(sim->base_url()), "positions");
  EXPECT_EQ(r.out, positions_report("IBM             7.0      1234.50       176.36"));
  EXPECT_EQ(r.err, connecting_line(sim->base_url()));
  EXPECT_EQ(r.exit_status, 0);

  // The redirected upgrade is the same request at the new address.
  const auto upgrades = sim->requests("GET", "/client/connector");
  ASSERT_EQ(upgrades.size(), 2u);
  EXPECT_EQ(upgrades[0].target, wire::kUpgradeTarget);
  EXPECT_EQ(upgrades[1].target, std::string(wire::kUpgradeTarget) + "&redirected=1");
  EXPECT_THAT(upgrades[1].header_names(), ElementsAreArray(wire::kUpgradeHeaders));
  EXPECT_EQ(upgrades[0].header("Cookie"), upgrades[1].header("Cookie"));
  EXPECT_EQ(upgrades[1].header("Host"), sim->authority());
}

// A frame the WebSocket layer refuses, or the end of the connection, stops the collection:
// what came before it stays, nothing after it is taken, and connecting completes.
TEST(DxtradePush, FrameThatBreaksTheConnectionEndsTheCollection) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  struct Case {
    const char* name;
    std::string breaking_frame;
  };
  const std::vector<Case> cases = {
      {"invalid UTF-8 in a text frame", R"({"invalidUtf8": true})"},
      // Past the client's limit for one message.
      {"oversized frame", R"({"oversizedBytes": 67108965})"},
      {"close handshake", R"({"close": true})"},
      {"connection dropped", R"({"drop": true})"},
  };
  std::vector<std::unique_ptr<vellix_test::Simulator>> sims;
  std::vector<std::future<ProcessResult>> runs;
  for (const auto& c : cases) {
    const std::string scenario = R"({"push": {"frames": [{"delayMs": 50, "message": )" +
                                 positions_message("IBM", 7, 1234.5) + "}, " + c.breaking_frame +
                                 R"(, {"delayMs": 50, "message": )" +
                                 positions_message("ORCL", 3, 300.0) + "}]}}";
    sims.push_back(run.start_sim(scenario));
    ASSERT_TRUE(sims.back()->running()) << c.name;
    const std::string config = run.write_config(sims.back()->base_url());
    runs.push_back(std::async(std::launch::async, [&run, config] { return run.cli(config, "positions"); }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ProcessResult r = runs[i].get();
    EXPECT_EQ(r.out, positions_report("IBM             7.0      1234.50       176.36"));
    EXPECT_EQ(r.err, connecting_line(sims[i]->base_url()));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.term_signal, 0);
  }
}

}  // namespace
