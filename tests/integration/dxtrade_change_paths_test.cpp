// vellix-cli modify against dxtrade-sim when the change's cancel goes wrong: a cancel the
// platform takes but never shows as CANCELED, and a connection lost right after the cancel was
// taken. Either way nothing is placed (never two live orders), and the answer says what the
// trader is left with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"
#include "support/process.hpp"

namespace {

using testing::ContainsRegex;
using testing::EndsWith;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;

// A scenario whose first cancel is handled by `rule_members` (JSON members of the rule).
std::string first_cancel(const std::string& rule_members) {
  return R"({"push": {"quoteIntervalMs": 0}, "rules": [{"method": "DELETE", "path": "/api/orders/cancel", "times": 1, )" +
         rule_members + "}]}";
}

std::vector<std::string> targets(const vellix_test::Simulator& sim, const std::string& method, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& r : sim.requests(method, path)) out.push_back(r.target);
  return out;
}

TEST(DxtradeChangePaths, ACancelThatNeverShowsPlacesNothingAfterTheBound) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  struct Case {
    std::string rule;
    std::string left;  // the order's status on the platform afterwards
  };
  // Swallowed: the platform lost the cancel and the order works on. Silenced push: the cancel
  // was carried out, but the client never hears of it.
  const std::vector<Case> cases = {{R"("swallowCancel": true)", "WORKING"}, {R"("fault": "silencePush")", "CANCELED"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    SimRun run;
    auto sim = run.start_sim(first_cancel(c.rule));
    ASSERT_TRUE(sim->running());
    const std::string config = run.write_config(sim->base_url());

    ProcessResult changed = run.cli_args(config, {"modify", "9120001", "7730001", "--price", "149", "--yes"});
    EXPECT_EQ(changed.exit_status, 1);
    EXPECT_EQ(changed.out, "");
    EXPECT_THAT(changed.err, EndsWith("modify failed: HTTP error: Order 7730001: the platform did not show the cancel "
                                      "within 10 s; nothing was placed, and the order may still be working\n"));
    EXPECT_EQ(targets(*sim, "DELETE", "/api/orders/cancel"),
              std::vector<std::string>{"/api/orders/cancel?accountId=9120001&orderChainId=7730001"});
    EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty()) << "a replacement was placed";
    EXPECT_THAT(run.cli(config, "orders").out, ContainsRegex("AMD +BUY +LIMIT +10.0 +150.00 +" + c.left + "\n"));
  }
}

TEST(DxtradeChangePaths, AConnectionLostAfterTheCancelNamesThePositionLeftUnprotected) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  // The scenario's SELL 25 AAPL limit is an exit of the AAPL long. The platform cancels it,
  // and the connection is gone before its push shows that.
  for (const std::string fault : {"dropPush", "closePush", "expireSession"}) {
    SCOPED_TRACE(fault);
    SimRun run;
    auto sim = run.start_sim(first_cancel(R"("fault": ")" + fault + "\""));
    ASSERT_TRUE(sim->running());
    const std::string config = run.write_config(sim->base_url());

    ProcessResult changed = run.cli_args(config, {"modify", "9120001", "7730002", "--price", "196", "--yes"});
    EXPECT_EQ(changed.exit_status, 1);
    EXPECT_EQ(changed.out, "");
    EXPECT_THAT(changed.err, EndsWith("modify failed: HTTP error: The connection was lost during the change: order "
                                      "7730002 cancelled, not replaced; position P-9120001-1001 (AAPL 100) is left "
                                      "unprotected\n"));
    EXPECT_EQ(targets(*sim, "DELETE", "/api/orders/cancel"),
              std::vector<std::string>{"/api/orders/cancel?accountId=9120001&orderChainId=7730002"});
    EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty()) << "a replacement was placed";
    EXPECT_EQ(sim->events("rule-fault").size(), 1u);
    EXPECT_THAT(run.cli(config, "orders").out, ContainsRegex("AAPL +SELL +LIMIT +-25.0 +195.00 +CANCELED\n"));
  }
}

}  // namespace
