// vellix-cli's order commands against dxtrade-sim: what the issue saw reach the platform (a
// STOP whose --price was shown and not sent, GTD, an order id of letters) is refused as a
// usage error before anything connects, so the platform sees no request at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"
#include "support/process.hpp"

namespace {

using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

TEST(DxtradeOrdersCli, RefusedOrdersAndIdsNeverReachThePlatform) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"place", "AAPL", "BUY", "5", "--type", "STOP", "--price", "170"},
       "--price does not apply to a STOP order: its trigger is --stop-price"},
      {{"place", "AAPL", "BUY", "5", "--price", "170", "--tif", "GTD"},
       "GTD needs an expiry date, which vellix does not send: use DAY or GTC (--tif)"},
      {{"place", "AAPL", "BUY", "5", "--type", "STOP_LIMIT", "--price", "171"},
       "A STOP_LIMIT order needs a stop price (--stop-price)"},
      {{"place", "AAPL", "SELL", "5", "--price", "170", "--stop-loss", "160"},
       "The stop loss 160 of a SELL at 170 is on the winning side (--stop-loss)"},
      {{"cancel", "9120001", "abc"}, "ORDER_CHAIN_ID must be an order id in decimal digits, got 'abc'"},
      {{"modify", "9120001", "7740001"},
       "modify needs at least one of --price, --stop-price, --trail, --trail-percent, --quantity"},
      {{"protect", "P-9120001-1001", "AAPL", "--stop-loss", "-1"},
       "--stop-loss must be a finite number above zero, got '-1'"},
  };
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    ProcessResult r = run.cli_args(config, args);
    EXPECT_EQ(r.exit_status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, c.first_line + "\nRun with --help for more information.\n") << joined(c.args);
  }
  EXPECT_TRUE(sim->requests().empty()) << "a refused command reached dxtrade-sim";
}

}  // namespace
