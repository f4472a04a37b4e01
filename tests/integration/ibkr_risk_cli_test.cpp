// vellix-cli risk against tws-sim: the P&L stream's daily figure beyond max_daily_loss locks
// the account into its state file, and TWS sees no order message.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/ibkr_fixture.hpp"

namespace {

using ::testing::HasSubstr;
using vellix_test::IbkrRun;
using vellix_test::ProcessOptions;
using vellix_test::ProcessResult;

TEST(IbkrRiskCli, TheDailyPnlOfThePnlStreamLocksTheAccount) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"pnl": {"DU1234567": {"daily": -1250.0, "unrealized": -1000.0, "realized": -250.0}}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(*sim, vellix_test::ibkr_client(41));
  std::ofstream(config, std::ios::app) << "\n[risk]\nmax_daily_loss = 1000.5\n";
  const auto state_home = run.dir() / "state";
  ProcessOptions options;
  options.env = {{"XDG_STATE_HOME", state_home.string()}, {"VELLIX_DEBUG_NOW", std::string("1798729200")}};
  const ProcessResult r = vellix_test::run_process(VELLIX_CLI_PATH, {"-c", config, "risk"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("max_daily_loss                 1,000.50  day P&L -1,250.00, a loss of 1,250.00\n"));
  EXPECT_THAT(r.out, HasSubstr("\n\nLocked until 2027-01-01 00:00 New York time: the day's loss 1,250.00 "
                               "has reached max_daily_loss 1,000.50; only orders that reduce a position "
                               "are accepted\n"));
  struct stat info {};
  ASSERT_EQ(::stat((state_home / "vellix" / "daily-loss-ibkr-DU1234567.state").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());
  EXPECT_TRUE(sim->messages("CANCEL_ORDER").empty());
}

}  // namespace
