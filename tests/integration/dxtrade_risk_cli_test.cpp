// vellix-cli risk against dxtrade-sim: a pushed day loss beyond max_daily_loss locks the
// account into its state file (mode 0600), a restart on the same day is locked by the file
// alone, the next New York day is not, and nothing reaches the platform's order requests.
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;

// 2026-12-31 10:00 New York; its day ends at 2027-01-01 05:00 UTC.
constexpr const char* kMorning = "1798729200";
constexpr const char* kNextMorning = "1798815600";

// The first account of the built-in scenario, its day 1,012.50 down.
constexpr const char* kLosingDay = R"({"accounts": [{
  "account": {"id": 9120001, "accountCode": "PAPER-9120001", "paperMoney": true, "cashType": "MARGIN",
              "tradeAssetTypes": ["STOCK"], "currency": "USD"},
  "metrics": {"equity": 98987.5, "openPl": -312.5, "dayClosedPl": -700.0, "dayNetPl": -1012.5, "dayOpenPl": -312.5},
  "positions": [{"uid": "pos-9120001-1001", "accountId": "9120001",
                 "positionKey": {"instrumentId": 1001, "positionCode": "P-9120001-1001"},
                 "quantity": 100, "cost": 17850.0, "costBasis": 178.5, "openCost": 17850.0,
                 "marginRate": 0.25, "time": 1771599600000, "modifiedTime": 1771599600000,
                 "userLogin": "demo", "takeProfit": null, "stopLoss": null, "symbol": "AAPL"}],
  "orders": []}]})";

constexpr const char* kLockLine =
    "Locked until 2027-01-01 00:00 New York time: the day's loss 1,012.50 has reached "
    "max_daily_loss 1,000.00; only orders that reduce a position are accepted\n";

std::string with_risk(const std::string& config_path) {
  std::ofstream(config_path, std::ios::app)
      << "\n[risk]\nmax_daily_loss = 1000\nwarn_daily_loss = 800\nmax_position_quantity = 500\n"
         "flatten_on_daily_loss = true\n";
  return config_path;
}

bool any_order_request(const vellix_test::Simulator& sim) {
  for (const auto& request : sim.requests()) {
    if (request.path().rfind("/api/orders", 0) == 0 || request.path().rfind("/api/positions", 0) == 0) {
      return true;
    }
  }
  return false;
}

TEST(DxtradeRiskCli, APushedDayLossLocksTheAccountUntilTheNewYorkDayEnds) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kLosingDay);
  ASSERT_TRUE(sim->running());
  const std::string state_home = (run.dir() / "state").string();
  const auto at = [&](const char* now) {
    return std::vector<std::pair<std::string, std::optional<std::string>>>{
        {"XDG_STATE_HOME", state_home}, {"VELLIX_DEBUG_NOW", std::string(now)}};
  };

  const ProcessResult first = run.cli(with_risk(run.write_config(sim->base_url())), "risk", at(kMorning));
  EXPECT_EQ(first.exit_status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("max_daily_loss                 1,000.00  day P&L -1,012.50, a loss of 1,012.50\n"));
  EXPECT_THAT(first.out, HasSubstr("AAPL                          100 of 500  17,850.00\n"));
  EXPECT_THAT(first.out, HasSubstr("\n\n" + std::string(kLockLine)));
  EXPECT_THAT(first.err, HasSubstr("Warning: the day's loss 1,012.50 has passed warn_daily_loss 800.00\n"));
  EXPECT_THAT(first.err, HasSubstr("Locked: the day's loss 1,012.50 has reached max_daily_loss 1,000.00; only "
                                   "orders that reduce a position are accepted until 2027-01-01 00:00 New York time\n"));
  const auto file = std::filesystem::path(state_home) / "vellix" / "daily-loss-dxtrade-9120001.state";
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(vellix_test::read_file(file),
            "vellix daily loss state 1\nlocked\t1798779600\t2027-01-01 00:00 New York time\tthe day's "
            "loss 1,012.50 has reached max_daily_loss 1,000.00\n");
  EXPECT_FALSE(any_order_request(*sim)) << "a report sends nothing, flatten_on_daily_loss or not";

  // A restart on an account whose day has recovered: locked by the file alone, said once.
  auto recovered = run.start_sim();
  ASSERT_TRUE(recovered->running());
  const std::string config = with_risk(run.write_config(recovered->base_url()));
  const ProcessResult restart = run.cli_args(config, {"risk", "--json"}, at(kMorning));
  EXPECT_EQ(restart.exit_status, 0) << restart.err;
  EXPECT_THAT(restart.err, Not(HasSubstr("Locked")));
  const auto doc = boost::json::parse(restart.out).as_object();
  EXPECT_EQ(doc.at("today").at("day_pnl"), 707.75);
  EXPECT_EQ(doc.at("lock").at("locked"), true);
  EXPECT_EQ(doc.at("lock").at("reason"), "the day's loss 1,012.50 has reached max_daily_loss 1,000.00");
  EXPECT_EQ(doc.at("lock").at("until_unix"), 1798779600);

  const ProcessResult next_day = run.cli(config, "risk", at(kNextMorning));
  EXPECT_EQ(next_day.exit_status, 0) << next_day.err;
  EXPECT_THAT(next_day.out, HasSubstr("\n\nNot locked.\n"));
  EXPECT_EQ(next_day.err.find("state file"), std::string::npos) << "yesterday's record is no damage";
  EXPECT_FALSE(any_order_request(*recovered));
}

TEST(DxtradeRiskCli, ADamagedStateFileIsSaidAndTheDayPnlStillShows) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  const auto folder = run.dir() / "state" / "vellix";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "daily-loss-dxtrade-9120001.state") << "vellix daily loss state 7\nlocked\n";
  const ProcessResult r = run.cli(run.write_config(sim->base_url()), "risk",
                                  {{"XDG_STATE_HOME", (run.dir() / "state").string()},
                                   {"VELLIX_DEBUG_NOW", std::string(kMorning)}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("daily-loss-dxtrade-9120001.state is from another version (7); no "
                               "readable record of it locks today, so the account is not locked\n"));
  EXPECT_THAT(r.out, HasSubstr("max_daily_loss                  not set  day P&L 707.75\n"));
  EXPECT_THAT(r.out, HasSubstr("\n\nNot locked.\n"));
}

}  // namespace
