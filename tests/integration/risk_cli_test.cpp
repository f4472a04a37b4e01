// vellix-cli with a [risk] table against both stand-ins, one table of cases per broker: each
// rule's refusal is its one line with exit 1 and nothing of the order on the wire, and beside
// each rule an order it lets through (a reducing order, an exit, a change that lowers risk).
// Rules that need live figures (the band, the day's loss) read the stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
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

// 2026-12-31 10:00 in New York: the lock's day ends at 2027-01-01 00:00 there.
constexpr std::int64_t kNow = 1798729200;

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

// One command under the [risk] keys of its group.
struct Case {
  std::string group;
  std::vector<std::string> args;
  // Empty: the command succeeds.
  std::string refusal;
};

using Runner = std::function<ProcessResult(const std::string& group, const std::vector<std::string>& args)>;

void run_cases(const std::vector<Case>& cases, const Runner& run) {
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    std::string shown = c.group + ":";
    for (const auto& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const ProcessResult r = run(c.group, args);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
    } else {
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(last_line(r.err), c.refusal) << r.err;
    }
  }
}

std::string day_end_text() { return vellix_core::risk::new_york_day_end(kNow)->text; }

std::string locked_line(const std::string& loss) {
  return "the day's loss " + loss + " has reached max_daily_loss 1,000.00; only orders that reduce a position are "
         "accepted until " + day_end_text();
}

// Account 9120001: long 100 AAPL (a working SELL 25 limit closing it), long 40 MSFT, short 20
// TSLA; AMD's working BUY 10 (7730001) is its one opening order. AAPL's quote: 181.24 / 181.26.
TEST(RiskCli, DxtradeEachRuleRefusesBeforeTheWireAndLetsAnOrderItDoesNotHoldGoOut) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::map<std::string, std::string> keys = {
      {"value", "max_order_value = 50000\n"},
      {"caps", "max_order_quantity = 8\nmax_position_quantity = 90\nmax_position_value = 20000\n"},
      {"band", "price_band_percent = 5\n"},
      {"open", "max_open_orders = 2\n"},
  };
  std::map<std::string, std::string> configs;
  for (const auto& [group, table] : keys) configs[group] = with_risk(run.write_config(sim->base_url()), table);
  const std::string state = (run.dir() / "state").string();
  const Runner cli = [&](const std::string& group, const std::vector<std::string>& args) {
    return run.cli_args(configs.at(group), args, {{"XDG_STATE_HOME", state}});
  };

  run_cases(
      {
          {"value",
           {"place", "AAPL", "BUY", "1e9", "--price", "180"},
           "Refused: the order's value 180,000,000,000.00 is above max_order_value 50,000.00"},
          {"caps", {"place", "AAPL", "BUY", "9", "--price", "180"},
           "Refused: the order's quantity 9 is above max_order_quantity 8"},
          {"caps",
           {"place", "AAPL", "BUY", "1", "--price", "180"},
           "Refused: the position in AAPL would be 101 if this order and the working BUY orders filled, above "
           "max_position_quantity 90"},
          {"caps",
           {"place", "MSFT", "BUY", "8", "--price", "420"},
           "Refused: the position in MSFT would be 48 if this order and the working BUY orders filled, worth "
           "20,160.00, above max_position_value 20,000.00"},
          // Off the instrument's decimals: refused before the question, with the nearest values.
          {"caps",
           {"place", "AMD", "BUY", "1.5", "--price", "150"},
           "place failed: The quantity 1.5 has more decimals than AMD takes (0): it would go out as 2; the nearest "
           "valid ones are 1 and 2"},
          {"caps",
           {"place", "AMD", "BUY", "5", "--price", "150.005"},
           "place failed: The limit price 150.005 has more decimals than AMD takes (2): it would go out as 150; the "
           "nearest valid ones are 150 and 150.01"},
          {"caps",
           {"modify", "9120001", "7730001", "--quantity", "12"},
           "Refused: the order's quantity 12 is above max_order_quantity 8"},
          {"band",
           {"place", "AAPL", "BUY", "1", "--price", "200"},
           "Refused: the limit price 200 is 10.34% from AAPL's mid 181.25, beyond price_band_percent 5"},
          // AMD's buy and AAPL's closing SELL 25 (a plain limit, no stop or bracket exit) count.
          {"open",
           {"place", "MSFT", "BUY", "1", "--price", "405"},
           "Refused: the account has 2 working orders besides exits, max_open_orders 2"},
      },
      cli);
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  EXPECT_TRUE(sim->requests("POST", "/api/prospectiveMetrics/orders/single").empty());
  EXPECT_TRUE(sim->requests("DELETE", "/api/orders/cancel").empty());
  EXPECT_TRUE(sim->requests("DELETE", "/api/positions").empty());

  run_cases(
      {
          {"value", {"place", "AAPL", "BUY", "1", "--price", "180"}, ""},
          // Reducing: past the caps, the quantity cap's 8 included.
          {"caps", {"place", "AAPL", "SELL", "10", "--price", "181"}, ""},
          {"caps", {"place", "TSLA", "BUY", "20", "--price", "249"}, ""},
          // A smaller order than AMD's 10, though still above the cap of 8.
          {"caps", {"modify", "9120001", "7730001", "--quantity", "9"}, ""},
          {"band", {"place", "AAPL", "BUY", "1", "--price", "181"}, ""},
          // A reducing stop is an exit: however far from the market, the band does not hold it.
          {"band", {"place", "AAPL", "SELL", "5", "--type", "STOP", "--stop-price", "100"}, ""},
          // A reducing order is never held by max_open_orders, whatever else is working by now.
          {"open", {"place", "AAPL", "SELL", "5", "--price", "181"}, ""},
      },
      cli);
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 1u);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 7u);
}

// dayNetPl goes to -1,012.50 as the simulator starts and is pushed to every session.
TEST(RiskCli, DxtradeThePushedDayLossLocksOpeningOrdersAndLetsReducingOnesAndCancelsOut) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0},
    "pnlTimeline": [{"at": 0, "from": "start", "dayNetPl": -1012.5, "dayClosedPl": -700, "dayOpenPl": -312.5}]})");
  ASSERT_TRUE(sim->running());
  const std::string config = with_risk(run.write_config(sim->base_url()), "max_daily_loss = 1000\n");
  const Runner cli = [&](const std::string&, const std::vector<std::string>& args) {
    return run.cli_args(config, args,
                        {{"XDG_STATE_HOME", (run.dir() / "state").string()}, {"VELLIX_DEBUG_NOW", std::to_string(kNow)}});
  };
  run_cases(
      {
          // The figures lock the day, kept in the state file: the next run is locked by it too.
          {"loss", {"place", "MSFT", "BUY", "1", "--price", "405"}, "Refused: " + locked_line("1,012.50")},
          {"loss", {"place", "AAPL", "BUY", "1", "--type", "MARKET"}, "Refused: " + locked_line("1,012.50")},
      },
      cli);
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  EXPECT_TRUE(std::filesystem::exists(run.dir() / "state" / "vellix" / "daily-loss-dxtrade-9120001.state"));

  run_cases(
      {
          {"loss", {"place", "AAPL", "SELL", "10", "--price", "181"}, ""},
          {"loss", {"cancel", "9120001", "7730001"}, ""},
          {"loss", {"close", "P-9120001-1002", "MSFT"}, ""},
      },
      cli);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 1u);
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 1u);
  EXPECT_EQ(sim->requests("POST", "/api/positions/close").size(), 1u);
}

// DU1234567: long 100 AAPL with another client's SELL 50 stop working (an exit), long 40 MSFT,
// short 20 TSLA, and another client's (0) BUY 10 AMD working; it has lost 1,200 today. AAPL
// holds at 189.49 / 189.51; AMD's quote is delayed only, IBM has none.
TEST(RiskCli, IbkrEachRuleRefusesBeforeTheWireAndLetsAnOrderItDoesNotHoldGoOut) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"pnl": {"DU1234567": {"daily": -1200.0}},
    "marketData": {"paths": {"AAPL": [189.5]}, "notSubscribed": {"AMD": 10089, "IBM": 354}, "noDelayedData": ["IBM"]}})");
  ASSERT_TRUE(sim->running());
  int client = 60;
  const std::map<std::string, std::string> keys = {
      {"value", "max_order_value = 50000\n"},
      {"caps", "max_order_quantity = 8\nmax_position_quantity = 90\nmax_position_value = 20000\n"},
      {"band", "price_band_percent = 5\n"},
      {"open", "max_open_orders = 1\n"},
      {"loss", "max_daily_loss = 1000\n"},
  };
  std::map<std::string, std::string> configs;
  for (const auto& [group, table] : keys) {
    configs[group] = with_risk(run.write_config(*sim, vellix_test::ibkr_client(++client)), table);
  }
  const auto at_now = [&](const std::string& path, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", path});
    vellix_test::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    options.env = {{"XDG_STATE_HOME", (run.dir() / "state").string()}, {"VELLIX_DEBUG_NOW", std::to_string(kNow)}};
    return vellix_test::run_process(VELLIX_CLI_PATH, args, options);
  };
  const Runner cli = [&](const std::string& group, const std::vector<std::string>& args) {
    return at_now(configs.at(group), args);
  };

  run_cases(
      {
          {"value",
           {"place", "AAPL", "BUY", "1e9", "--price", "180"},
           "Refused: the order's value 180,000,000,000.00 is above max_order_value 50,000.00"},
          // Off the contract's tick decimals: refused before the question, with the nearest prices.
          {"value",
           {"place", "AAPL", "BUY", "1", "--price", "180.005"},
           "place failed: The limit price 180.005 has more decimals than AAPL takes (2): it would go out as 180; the "
           "nearest valid ones are 180 and 180.01"},
          {"caps", {"place", "AAPL", "BUY", "9", "--price", "180"},
           "Refused: the order's quantity 9 is above max_order_quantity 8"},
          {"caps",
           {"place", "AAPL", "BUY", "1", "--price", "180"},
           "Refused: the position in AAPL would be 101 if this order and the working BUY orders filled, above "
           "max_position_quantity 90"},
          {"caps",
           {"place", "MSFT", "BUY", "8", "--price", "420"},
           "Refused: the position in MSFT would be 48 if this order and the working BUY orders filled, worth "
           "20,160.00, above max_position_value 20,000.00"},
          {"band",
           {"place", "AAPL", "BUY", "1", "--price", "200"},
           "Refused: the limit price 200 is 5.54% from AAPL's mid 189.5, beyond price_band_percent 5"},
          {"band",
           {"place", "AMD", "BUY", "1", "--price", "160"},
           "Refused: price_band_percent 5 needs a live quote of AMD for a priced order and it is delayed"},
          {"band",
           {"place", "IBM", "BUY", "1", "--price", "170"},
           "Refused: price_band_percent 5 needs a live quote of IBM for a priced order and there is none"},
          // Client 0's AMD buy counts: the account's orders, whoever placed them.
          {"open",
           {"place", "MSFT", "BUY", "1", "--price", "415"},
           "Refused: the account has 1 working orders besides exits, max_open_orders 1"},
      },
      cli);
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());

  // The streamed P&L trips the lock: its notice, then the order's refusal.
  ProcessResult locked = cli("loss", {"place", "AAPL", "BUY", "1", "--type", "MARKET", "--yes"});
  EXPECT_EQ(locked.exit_status, 1);
  EXPECT_NE(locked.err.find("\nLocked: " + locked_line("1,200.00") + "\n"), std::string::npos) << locked.err;
  EXPECT_EQ(last_line(locked.err), "Refused: " + locked_line("1,200.00"));
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());

  run_cases(
      {
          {"value", {"place", "AAPL", "BUY", "1", "--price", "180"}, ""},
          // Reducing, past the caps: the whole short of 20 is above the quantity cap of 8.
          {"caps", {"place", "AAPL", "SELL", "10", "--price", "189"}, ""},
          {"caps", {"place", "TSLA", "BUY", "20", "--type", "MARKET"}, ""},
          {"band", {"place", "AAPL", "BUY", "1", "--price", "189"}, ""},
          {"band", {"place", "AAPL", "SELL", "5", "--type", "STOP", "--stop-price", "100"}, ""},
          {"open", {"place", "MSFT", "SELL", "5", "--price", "415"}, ""},
          {"loss", {"place", "MSFT", "SELL", "10", "--price", "415"}, ""},
      },
      cli);
  EXPECT_EQ(sim->messages("PLACE_ORDER").size(), 7u);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});

  // The lock is kept in the account's state file: on a TWS that now reports a gain for the
  // day, an opening order is still refused with the lock's line.
  auto gaining = run.start_sim();
  ASSERT_TRUE(gaining->running());
  run_cases({{"loss", {"place", "AAPL", "BUY", "1", "--type", "MARKET"}, "Refused: " + locked_line("1,200.00")}},
            [&](const std::string&, const std::vector<std::string>& args) {
              return at_now(with_risk(run.write_config(*gaining, vellix_test::ibkr_client(++client)),
                                      keys.at("loss")),
                            args);
            });
  EXPECT_TRUE(gaining->messages("PLACE_ORDER").empty());
}

}  // namespace
