// vellix-cli's order commands against dxtrade-sim: what the issue saw reach the platform (a
// STOP whose --price was shown and not sent, GTD, an order id of letters) is refused as a
// usage error before anything connects, so the platform sees no request at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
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
      // Above zero as typed, 0 as any instrument's decimals write it.
      {{"place", "AAPL", "BUY", "1e-300", "--type", "MARKET"},
       "The quantity 1e-300 is below the smallest amount the platform takes (12 decimals)"},
      {{"modify", "9120001", "7740001", "--price", "1e-300"},
       "The limit price 1e-300 is below the smallest amount the platform takes (12 decimals)"},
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

TEST(DxtradeOrdersCli, TheQuestionShowsTheInstrumentsDecimalsAndWhatTheyWouldRoundIsNeverAsked) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());
  // AAPL's prices carry 2 decimals and its quantities none.
  for (const auto& [args, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"place", "AAPL", "BUY", "5", "--price", "170.126"},
            "place failed: The limit price 170.126 has more decimals than AAPL takes (2): it would go out as 170.13; the nearest valid ones are 170.12 and 170.13\n"},
           {{"place", "AAPL", "BUY", "5.5", "--price", "170"},
            "place failed: The quantity 5.5 has more decimals than AAPL takes (0): it would go out as 6; the nearest valid ones are 5 and 6\n"}}) {
    std::vector<std::string> asked = args;
    asked.push_back("--yes");
    ProcessResult r = run.cli_args(config, asked);
    EXPECT_EQ(r.exit_status, 1) << joined(args);
    EXPECT_THAT(r.err, ::testing::EndsWith(line)) << joined(args);
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("Order to send"))) << joined(args);
  }
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  EXPECT_TRUE(sim->requests("POST", "/api/prospectiveMetrics/orders/single").empty());
}

// The requests of one kind, in the order they reached the platform.
std::vector<std::string> bodies(const vellix_test::Simulator& sim, const std::string& method, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& r : sim.requests(method, path)) out.push_back(r.body);
  return out;
}

std::vector<std::string> targets(const vellix_test::Simulator& sim, const std::string& method, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& r : sim.requests(method, path)) out.push_back(r.target);
  return out;
}

TEST(DxtradeOrdersCli, AStopPlacedAndMovedClosesThePositionWhenTheQuotesCrossIt) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  // AAPL's bid holds at 181.24 for thirty seconds (each run takes seconds to connect), then
  // falls through the stop. The platform steps its quotes while a push channel is open: a
  // listening run keeps one open.
  std::string path;
  for (int i = 0; i < 300; ++i) path += "[181.24, 181.26], ";
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 100}, "quotes": [{"symbol": "AAPL", "bid": 181.24, "ask": 181.26, "path": [)" +
                           path + R"([179.0, 179.02]]}]})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());
  auto listening = std::async(std::launch::async, [&] { return run.cli_args(config, {"events", "--seconds", "40"}); });

  ProcessResult placed =
      run.cli_args(config, {"place", "AAPL", "SELL", "100", "--type", "STOP", "--stop-price", "180", "--tif", "GTC", "--yes"});
  ASSERT_EQ(placed.exit_status, 0) << placed.err;
  EXPECT_EQ(placed.out, "Order 7740001 submitted\n");
  EXPECT_THAT(placed.err, ::testing::HasSubstr("  Type:             STOP\n  Price:            none\n"
                                               "  Stop price:       180\n  Time in force:    GTC\n"));
  auto sent = bodies(*sim, "POST", "/api/orders/single");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0], ::testing::HasSubstr(R"("orderType":"STOP")"));
  EXPECT_THAT(sent[0], ::testing::HasSubstr(R"("stopPrice":180)"));

  // A change is a cancel, confirmed in the push, then the changed order.
  ProcessResult moved = run.cli_args(config, {"modify", "9120001", "7740001", "--stop-price", "180.5", "--yes"});
  ASSERT_EQ(moved.exit_status, 0) << moved.err;
  EXPECT_THAT(moved.err, ::testing::HasSubstr("  Order:            SELL 100 AAPL STOP 180.00\n"
                                              "  Stop price:       180 → 180.5\n"));
  EXPECT_EQ(targets(*sim, "DELETE", "/api/orders/cancel"),
            std::vector<std::string>{"/api/orders/cancel?accountId=9120001&orderChainId=7740001"});
  sent = bodies(*sim, "POST", "/api/orders/single");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(sent[1], ::testing::HasSubstr(R"("stopPrice":180.5)"));
  EXPECT_THAT(sent[1], ::testing::HasSubstr(R"("timeInForce":"GTC")"));

  std::string positions;
  for (int attempt = 0; attempt < 60; ++attempt) {
    positions = run.cli_args(config, {"positions"}).out;
    if (positions.find("AAPL") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_THAT(positions, ::testing::Not(::testing::HasSubstr("AAPL")));
  EXPECT_THAT(positions, ::testing::HasSubstr("MSFT"));
  listening.wait();
}

TEST(DxtradeOrdersCli, ProtectSetsThePositionsExitsAndCancelAllCancelsEveryWorkingOrder) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());

  ProcessResult protect =
      run.cli_args(config, {"protect", "P-9120001-1002", "MSFT", "--stop-loss", "390", "--take-profit", "420", "--yes"});
  ASSERT_EQ(protect.exit_status, 0) << protect.err;
  EXPECT_THAT(protect.err, ::testing::HasSubstr("  Position:         40\n  Stop loss:        none → 390\n"
                                                "  Take profit:      none → 420\n"));
  EXPECT_EQ(sim->requests("POST", "/api/positions/protections").size(), 1u);
  ProcessResult wide = run.cli_args(config, {"positions", "--wide"});
  EXPECT_THAT(wide.out, ::testing::ContainsRegex("9120001 +P-9120001-1002 +MSFT +40.0 .* 390.00 +420.00\n"));

  // The scenario's AMD and AAPL limits are the account's working orders.
  ProcessResult cancelled = run.cli_args(config, {"cancel-all", "--yes"});
  EXPECT_EQ(cancelled.exit_status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out,
            "Cancelled: order 7730001 BUY 10 AMD LIMIT 150.00\nCancelled: order 7730002 SELL 25 AAPL LIMIT 195.00\n");
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 2u);
  EXPECT_EQ(run.cli_args(config, {"orders", "--wide"}).out.find("WORKING"), std::string::npos);
}

TEST(DxtradeOrdersCli, CloseCancelsAStrayStopOnThePositionFirst) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());
  ProcessResult stop = run.cli_args(config, {"place", "MSFT", "SELL", "40", "--type", "STOP", "--stop-price", "380", "--yes"});
  ASSERT_EQ(stop.exit_status, 0) << stop.err;

  ProcessResult closed = run.cli_args(config, {"close", "P-9120001-1002", "MSFT", "--yes"});
  ASSERT_EQ(closed.exit_status, 0) << closed.err;
  EXPECT_THAT(closed.err, ::testing::HasSubstr("  Cancel first:     order 7740001 (SELL 40 MSFT STOP 380.00)\n"));
  EXPECT_EQ(targets(*sim, "DELETE", "/api/orders/cancel"),
            std::vector<std::string>{"/api/orders/cancel?accountId=9120001&orderChainId=7740001"});
  EXPECT_EQ(sim->requests("POST", "/api/positions/close").size(), 1u);
  // The close went out after the cancel.
  const auto all = sim->requests();
  std::size_t cancel_at = all.size(), close_at = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].method == "DELETE" && cancel_at == all.size()) cancel_at = i;
    if (all[i].path() == "/api/positions/close") close_at = i;
  }
  EXPECT_LT(cancel_at, close_at);
}

TEST(DxtradeOrdersCli, CloseChecksOnThePushThatThePositionsExitsWentWithIt) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  // The first close is taken and not carried out, so the TSLA short keeps its stop loss and
  // take profit.
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [
      {"method": "POST", "path": "/api/positions/close", "times": 1, "status": 200, "body": "{}"}]})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());

  ProcessResult kept = run.cli_args(config, {"close", "P-9120001-1003", "TSLA", "--yes"});
  EXPECT_EQ(kept.exit_status, 1);
  EXPECT_EQ(kept.out, "{}\n");
  EXPECT_THAT(kept.err, ::testing::EndsWith("Not flat: TSLA's stop loss 265.00 and take profit 230.00 are still "
                                            "working, and position P-9120001-1003 still holds -20\n"));

  ProcessResult closed = run.cli_args(config, {"close", "P-9120001-1003", "TSLA", "--yes"});
  EXPECT_EQ(closed.exit_status, 0) << closed.err;
  EXPECT_THAT(closed.err, ::testing::Not(::testing::HasSubstr("Not flat")));
  EXPECT_EQ(sim->requests("POST", "/api/positions/close").size(), 2u);
  EXPECT_THAT(run.cli_args(config, {"positions"}).out, ::testing::Not(::testing::HasSubstr("TSLA")));
}

}  // namespace
