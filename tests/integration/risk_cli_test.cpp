// vellix-cli with a [risk] table against both stand-ins: each refusal is the one line of its
// rule with exit 1 and nothing of the order on the wire; a reducing order and a change that
// lowers risk go out. Rules that need live figures (the band, the day's loss) read the stream.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "integration/ibkr_fixture.hpp"
#include "integration/sim_fixture.hpp"
#include "risk/new_york_day.hpp"
#include "support/process.hpp"

namespace {

using vellix_test::IbkrRun;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;

// The configuration at `path` with a [risk] table of `keys`.
std::string with_risk(const std::string& path, const std::string& keys) {
  std::ofstream(path, std::ios::app) << "\n[risk]\n" << keys;
  return path;
}

std::string last_line(const std::string& text) {
  const auto end = text.size() > 0 && text.back() == '\n' ? text.size() - 1 : text.size();
  const auto start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

struct Step {
  std::vector<std::string> args;
  // Empty: the command succeeds.
  std::string refusal;
};

template <typename Run>
void run_steps(const std::vector<Step>& steps, Run&& run) {
  for (const auto& step : steps) {
    std::vector<std::string> args = step.args;
    args.push_back("--yes");
    ProcessResult r = run(args);
    SCOPED_TRACE(args.front() + " " + args.at(1) + " " + args.at(2) + " " + args.at(3));
    if (step.refusal.empty()) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(last_line(r.err), step.refusal) << r.err;
    }
  }
}

TEST(RiskCli, DxtradeRefusalsSendNothingAndReducingOrdersAndSmallerChangesGoOut) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::string value = with_risk(run.write_config(sim->base_url()), "max_order_value = 50000\n");
  const std::string caps =
      with_risk(run.write_config(sim->base_url()), "max_order_quantity = 8\nmax_position_quantity = 90\n");
  const std::string band = with_risk(run.write_config(sim->base_url()), "price_band_percent = 5\n");

  // Long 100 AAPL, above the position cap; AMD's working buy of 10 (7730001) above the quantity cap.
  const std::vector<Step> refused = {
      {{"place", "AAPL", "BUY", "1e9", "--price", "180"},
       "Refused: the order's value 180,000,000,000.00 is above max_order_value 50,000.00"},
  };
  run_steps(refused, [&](const std::vector<std::string>& args) { return run.cli_args(value, args); });
  run_steps(
      {
          {{"place", "AAPL", "BUY", "1", "--price", "180"},
           "Refused: the position in AAPL would be 101 if this order and the working BUY orders filled, above "
           "max_position_quantity 90"},
          // Off the instrument's decimals: refused before the question, with the nearest prices.
          {{"place", "AMD", "BUY", "5", "--price", "150.005"},
           "place failed: The limit price 150.005 has more decimals than AMD takes (2): it would go out as 150; the "
           "nearest valid ones are 150 and 150.01"},
          {{"modify", "9120001", "7730001", "--quantity", "12"},
           "Refused: the order's quantity 12 is above max_order_quantity 8"},
      },
      [&](const std::vector<std::string>& args) { return run.cli_args(caps, args); });
  run_steps({{{"place", "AAPL", "BUY", "1", "--price", "200"},
              "Refused: the limit price 200 is 10.34% from AAPL's mid 181.25, beyond price_band_percent 5"}},
            [&](const std::vector<std::string>& args) { return run.cli_args(band, args); });
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  EXPECT_TRUE(sim->requests("POST", "/api/prospectiveMetrics/orders/single").empty());
  EXPECT_TRUE(sim->requests("DELETE", "/api/orders/cancel").empty());

  run_steps({{{"place", "AAPL", "SELL", "5", "--price", "181"}, ""},
             {{"modify", "9120001", "7730001", "--quantity", "9"}, ""}},
            [&](const std::vector<std::string>& args) { return run.cli_args(caps, args); });
  run_steps({{{"place", "AAPL", "BUY", "1", "--price", "181"}, ""}},
            [&](const std::vector<std::string>& args) { return run.cli_args(band, args); });
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 1u);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 3u);
}

// tws-sim's DU1234567 is long 100 AAPL with a SELL 50 stop working, and has lost 1,200 today:
// the daily loss lock trips and outlives the run.
TEST(RiskCli, IbkrRefusalsSendNothingAndAReducingOrderPassesTheLoss) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"pnl": {"DU1234567": {"daily": -1200.0}}})");
  ASSERT_TRUE(sim->running());
  int client = 60;
  auto config = [&](const std::string& keys) {
    return with_risk(run.write_config(*sim, vellix_test::ibkr_client(++client)), keys);
  };
  // 2026-12-31 in New York; the lock's state file in the test's own folder.
  constexpr std::int64_t kNow = 1798729200;
  const auto cli = [&](const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", path});
    vellix_test::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    options.env = {{"XDG_STATE_HOME", (run.dir() / "state").string()}, {"VELLIX_DEBUG_NOW", std::to_string(kNow)}};
    return vellix_test::run_process(VELLIX_CLI_PATH, args, options);
  };
  const std::vector<Step> refused = {
      {{"place", "AAPL", "BUY", "1e9", "--price", "180"},
       "Refused: the order's value 180,000,000,000.00 is above max_order_value 50,000.00"},
      // Off the contract's tick decimals: refused before the question, with the nearest prices.
      {{"place", "AAPL", "BUY", "1", "--price", "180.005"},
       "place failed: The limit price 180.005 has more decimals than AAPL takes (2): it would go out as 180; the "
       "nearest valid ones are 180 and 180.01"},
  };
  run_steps(refused,
            [&](const std::vector<std::string>& args) { return cli(config("max_order_value = 50000\n"), args); });
  const std::string loss = "max_daily_loss = 1000\n";
  const std::string locked_line =
      "the day's loss 1,200.00 has reached max_daily_loss 1,000.00; only orders that reduce a position are "
      "accepted until " +
      vellix_core::risk::new_york_day_end(kNow)->text;
  // The streamed P&L trips the lock: its notice, then the order's refusal.
  ProcessResult locked = cli(config(loss), {"place", "AAPL", "BUY", "1", "--type", "MARKET", "--yes"});
  EXPECT_EQ(locked.exit_status, 1);
  EXPECT_NE(locked.err.find("\nLocked: " + locked_line + "\n"), std::string::npos) << locked.err;
  EXPECT_EQ(last_line(locked.err), "Refused: " + locked_line);
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());

  run_steps({{{"place", "AAPL", "SELL", "10", "--price", "181"}, ""}},
            [&](const std::vector<std::string>& args) { return cli(config(loss), args); });
  EXPECT_EQ(sim->messages("PLACE_ORDER").size(), 1u);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});

  // The lock is kept in the account's state file: on a TWS that now reports a gain for the
  // day, an opening order is still refused with the lock's line.
  auto gaining = run.start_sim();
  ASSERT_TRUE(gaining->running());
  run_steps({{{"place", "AAPL", "BUY", "1", "--type", "MARKET"}, "Refused: " + locked_line}},
            [&](const std::vector<std::string>& args) {
              return cli(with_risk(run.write_config(*gaining, vellix_test::ibkr_client(++client)), loss), args);
            });
  EXPECT_TRUE(gaining->messages("PLACE_ORDER").empty());
}

}  // namespace
