// vellix-cli's order commands against tws-sim: refused orders and ids never reach TWS (not
// even a connection), an order answer in --json carries its id, and close cancels the
// position's own exits before it sells the whole stock position at market.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "integration/ibkr_fixture.hpp"
#include "platform/json.hpp"

namespace {

using vellix_test::ibkr_client;
using vellix_test::IbkrRun;
using vellix_test::ProcessResult;

const std::vector<std::string> kNoViolations;

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += a + " ";
  return text;
}

// Where in the wire log the first message of that name stands; the log's length when absent.
std::size_t first_message(const vellix_test::TwsSimulator& sim, const std::string& name) {
  const auto log = sim.log();
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto* msg = log[i].if_contains("msg");
    if (msg != nullptr && msg->is_string() && msg->as_string() == name) return i;
  }
  return log.size();
}

TEST(IbkrOrdersCli, RefusedOrdersAndIdsAreUsageErrorsAndNeverConnect) {
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::vector<Case> cases = {
      {{"place", "AAPL", "SELL", "100", "--type", "STOP", "--price", "170"},
       "--price does not apply to a STOP order: its trigger is --stop-price"},
      {{"place", "AAPL", "BUY", "5", "--price", "170", "--tif", "GTD"},
       "GTD needs an expiry date, which vellix does not send: use DAY or GTC (--tif)"},
      {{"place", "AAPL", "BUY", "5", "--price", "170", "--tif", "GTX"}, "--tif must be DAY, GTC, IOC or FOK, got 'GTX'"},
      {{"place", "AAPL", "BUY", "5", "--price", "170", "--take-profit", "160"},
       "The take profit 160 of a BUY at 170 is on the losing side (--take-profit)"},
      {{"cancel", "DU1234567", "abc"}, "ORDER_CHAIN_ID must be an order id in decimal digits, got 'abc'"},
      {{"modify", "DU1234567", "abc", "--price", "1"},
       "ORDER_CHAIN_ID must be an order id in decimal digits, got 'abc'"},
      // Digits, but more than TWS numbers: refused once the configuration names IBKR.
      {{"cancel", "DU1234567", "2147483648"},
       "ORDER_CHAIN_ID must be an IBKR order id (at most 2147483647), got '2147483648'"},
      // Above zero as typed, 0 at the most decimals TWS is sent.
      {{"place", "AAPL", "BUY", "1e-300", "--type", "MARKET"},
       "The quantity 1e-300 is below the smallest amount TWS takes (8 decimals)"},
      {{"place", "AAPL", "BUY", "5", "--type", "STOP", "--stop-price", "0.000000001"},
       "The stop price 1e-9 is below the smallest amount TWS takes (8 decimals)"},
      {{"modify", "DU1234567", "12", "--price", "1e-300"},
       "The limit price 1e-300 is below the smallest amount TWS takes (8 decimals)"},
  };
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(*sim, ibkr_client(71));
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--yes");
    ProcessResult r = run.cli(config, args);
    EXPECT_EQ(r.exit_status, 2) << joined(c.args);
    EXPECT_EQ(r.out, "") << joined(c.args);
    EXPECT_EQ(r.err, c.first_line + "\nRun with --help for more information.\n") << joined(c.args);
  }
  EXPECT_TRUE(sim->messages("HANDSHAKE").empty());
  EXPECT_TRUE(sim->log().empty()) << "a refused command reached the stand-in";
}

TEST(IbkrOrdersCli, AnOrderAnswerInJsonCarriesItsId) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(72)),
                            {"place", "AAPL", "BUY", "10", "--price", "150", "--json", "--yes"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  auto answer = vellix_core::platform::read_json(r.out);
  ASSERT_TRUE(answer) << r.out;
  EXPECT_EQ(*answer, *vellix_core::platform::read_json(
                         R"({"answer": {"orderId": "1001", "text": "Order 1001 submitted"}})"));
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrOrdersCli, ABracketIsShownWithItsExitsAndAnswersWithItsThreeIds) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(76)),
                            {"place", "MSFT", "BUY", "5", "--price", "400", "--take-profit", "420", "--stop-loss",
                             "390", "--exit-tif", "GTC", "--json", "--yes"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_THAT(r.err, ::testing::HasSubstr("  Time in force:    DAY\n  Take profit:      420\n  Stop loss:        390\n"
                                          "  Exit time in force: GTC\n"));
  auto answer = vellix_core::platform::read_json(r.out);
  ASSERT_TRUE(answer) << r.out;
  const auto& body = answer->at("answer").as_object();
  EXPECT_EQ(body.at("orderId"), "1001");
  EXPECT_EQ(body.at("orderIds"), (boost::json::array{"1001", "1002", "1003"}));
  const auto places = sim->messages("PLACE_ORDER");
  ASSERT_EQ(places.size(), 3u);
  // The exits carry the time in force the question showed.
  EXPECT_THAT(places[1], ::testing::Contains("GTC"));
  EXPECT_THAT(places[2], ::testing::Contains("GTC"));
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrOrdersCli, CloseCancelsThePositionsStopThenSellsTheWholePositionAtMarket) {
  IbkrRun run;
  // The AAPL stop is this client's own (id 73), so this session can cancel it.
  auto sim = run.start_sim(R"({"openOrders": [
      {"orderId": 21, "permId": 1850001, "clientId": 73, "account": "DU1234567", "symbol": "AAPL",
       "action": "SELL", "quantity": 100, "orderType": "STP", "auxPrice": 170.0, "tif": "GTC",
       "status": "PreSubmitted"}]})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(*sim, ibkr_client(73));
  ProcessResult r = run.cli(config, {"close", "AAPL", "AAPL", "--yes"});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Order 1001 submitted\n");
  EXPECT_THAT(r.err, ::testing::HasSubstr("  Order:            SELL 100 AAPL MARKET DAY\n"
                                          "  Cancel first:     order 21 (SELL 100 AAPL STOP"));
  const auto cancels = sim->messages("CANCEL_ORDER");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].at(1), "21");
  const auto places = sim->await_messages("PLACE_ORDER", 1);
  ASSERT_EQ(places.size(), 1u);
  EXPECT_LT(first_message(*sim, "CANCEL_ORDER"), first_message(*sim, "PLACE_ORDER"));
  EXPECT_THAT(places[0], ::testing::IsSupersetOf({std::string("SELL"), std::string("MKT")}));
  EXPECT_TRUE(vellix_test::await_client_closes(*sim, 1));

  ProcessResult positions = run.cli(run.write_config(*sim, ibkr_client(74)), {"positions"});
  EXPECT_EQ(positions.exit_status, 0) << positions.err;
  EXPECT_THAT(positions.out, ::testing::Not(::testing::HasSubstr("AAPL")));
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrOrdersCli, CloseRefusesWithoutAPositionAndSendsNothing) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  // AMD is in the symbol table and has a working buy, but no position.
  ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(75)), {"close", "AMD", "AMD", "--yes"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::EndsWith("close failed: No open position in AMD to close\n"));
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());
  EXPECT_TRUE(sim->messages("CANCEL_ORDER").empty());
  EXPECT_EQ(sim->violations(), kNoViolations);
}

// One client id for a test's trading runs, each started once the stand-in saw the last go:
// orders belong to the client id that placed them.
struct Trader {
  IbkrRun& run;
  std::string config;
  const vellix_test::TwsSimulator& sim;
  std::size_t runs = 0;
  ProcessResult operator()(std::vector<std::string> args) {
    if (runs > 0) {
      EXPECT_TRUE(vellix_test::await_client_closes(sim, runs)) << "the last run's connection stays open";
    }
    ++runs;
    args.push_back("--yes");
    return run.cli(config, args);
  }
};

TEST(IbkrOrdersCli, PricesGoOutWithTheContractsTickDecimalsAsTheQuestionShowsThem) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"symbols": [
      {"conId": 265598, "symbol": "AAPL", "primaryExchange": "NASDAQ", "price": 189.5},
      {"conId": 9001, "symbol": "PENY", "primaryExchange": "NASDAQ", "minTick": 0.0001, "price": 0.5}],
    "positions": [], "openOrders": []})");
  ASSERT_TRUE(sim->running());
  Trader trade{run, run.write_config(*sim, ibkr_client(74)), *sim};
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // the question's lines
    std::vector<std::string> wire;  // quantity, type, limit price, stop price
  };
  const std::vector<Case> sent = {
      {{"place", "AAPL", "BUY", "10", "--price", "150.25"},
       "  Quantity:         10\n  Type:             LIMIT\n  Price:            150.25\n",
       {"10", "LMT", "150.25", ""}},
      {{"place", "AAPL", "SELL", "10", "--type", "STOP", "--stop-price", "170"},
       "  Type:             STOP\n  Price:            none\n  Stop price:       170\n", {"10", "STP", "", "170"}},
      {{"place", "PENY", "BUY", "1000", "--price", "0.1234"}, "  Price:            0.1234\n",
       {"1000", "LMT", "0.1234", ""}},
      // A fractional quantity goes out as typed: the size increment is the order check's rule.
      {{"place", "AAPL", "BUY", "10.5", "--price", "150"}, "  Quantity:         10.5\n", {"10.5", "LMT", "150", ""}},
  };
  for (const auto& c : sent) {
    ProcessResult r = trade(c.args);
    ASSERT_EQ(r.exit_status, 0) << joined(c.args) << r.err;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.shown)) << joined(c.args);
  }
  const auto places = sim->messages("PLACE_ORDER");
  ASSERT_EQ(places.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // The id, the contract's 14 fields and the action come first: then quantity, type, lmtPrice, auxPrice.
    EXPECT_EQ(std::vector<std::string>(places[i].begin() + 16, places[i].begin() + 20), sent[i].wire)
        << joined(sent[i].args);
  }

  // What the tick's decimals would round is refused before the question, nothing sent.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{"place", "AAPL", "BUY", "10", "--price", "150.256"},
       "place failed: The limit price 150.256 has more decimals than AAPL takes (2): it would go out as 150.26; the "
       "nearest valid ones are 150.25 and 150.26\n"},
      {{"place", "PENY", "BUY", "1000", "--price", "0.12346"},
       "place failed: The limit price 0.12346 has more decimals than PENY takes (4): it would go out as 0.1235; the "
       "nearest valid ones are 0.1234 and 0.1235\n"},
  };
  for (const auto& [args, line] : refused) {
    ProcessResult r = trade(args);
    EXPECT_EQ(r.exit_status, 1) << joined(args);
    EXPECT_THAT(r.err, ::testing::EndsWith(line)) << joined(args);
    EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("Order to send"))) << joined(args);
  }
  EXPECT_EQ(sim->messages("PLACE_ORDER").size(), sent.size());
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrOrdersCli, AStopPlacedAndMovedClosesThePositionWhenTheQuotesCrossIt) {
  IbkrRun run;
  // AAPL's bid holds at 178 for four seconds, then falls through the stop.
  std::string path;
  for (int i = 0; i < 40; ++i) path += "178, ";
  auto sim = run.start_sim(R"({"openOrders": [], "marketData": {"tickIntervalMs": 100, "paths": {"AAPL": [)" + path +
                           R"(169]}}})");
  ASSERT_TRUE(sim->running());
  Trader trade{run, run.write_config(*sim, ibkr_client(81)), *sim};
  ProcessResult placed = trade({"place", "AAPL", "SELL", "100", "--type", "STOP", "--stop-price", "170", "--tif", "GTC"});
  ASSERT_EQ(placed.exit_status, 0) << placed.err;
  EXPECT_EQ(placed.out, "Order 1001 submitted\n");
  EXPECT_THAT(placed.err, ::testing::HasSubstr("  Type:             STOP\n  Price:            none\n"
                                               "  Stop price:       170\n  Time in force:    GTC\n"));

  ProcessResult moved = trade({"modify", "DU1234567", "1001", "--stop-price", "171.5"});
  ASSERT_EQ(moved.exit_status, 0) << moved.err;
  EXPECT_THAT(moved.err, ::testing::HasSubstr("  Stop price:       170 → 171.5\n"));
  const auto places = sim->messages("PLACE_ORDER");
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].at(0), places[1].at(0)) << "a change goes out with the order's own id";
  EXPECT_THAT(places[1], ::testing::Contains("171.5"));
  EXPECT_THAT(places[1], ::testing::Contains("GTC"));

  // The stop fills once the bid reaches it, and the position is gone.
  std::string positions;
  for (int attempt = 0; attempt < 40; ++attempt) {
    positions = run.cli(run.write_config(*sim, ibkr_client(90 + attempt % 5)), {"positions"}).out;
    if (positions.find("AAPL") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_THAT(positions, ::testing::Not(::testing::HasSubstr("AAPL")));
  EXPECT_THAT(positions, ::testing::HasSubstr("MSFT"));
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrOrdersCli, ProtectThenCancelAllNamesTheOrdersOfAnotherClient) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  Trader trade{run, run.write_config(*sim, ibkr_client(82)), *sim};
  ProcessResult protect = trade({"protect", "MSFT", "MSFT", "--stop-loss", "390", "--take-profit", "420"});
  ASSERT_EQ(protect.exit_status, 0) << protect.err;
  EXPECT_THAT(protect.err, ::testing::HasSubstr("  Position:         40\n  Stop loss:        none → 390\n"
                                                "  Take profit:      none → 420\n"));
  const auto exits = sim->messages("PLACE_ORDER");
  ASSERT_EQ(exits.size(), 2u);

  ProcessResult wide = run.cli(run.write_config(*sim, ibkr_client(84)), {"positions", "--wide"});
  ++trade.runs;  // a connection of its own, whose close the trader's next run counts too
  EXPECT_THAT(wide.out, ::testing::ContainsRegex("DU1234567 +MSFT +MSFT +40.0 +16084.00 +402.10 +390.00 +420.00"));

  // The scenario's AMD buy and AAPL stop belong to client 0: this session cannot cancel them.
  ProcessResult cancelled = trade({"cancel-all"});
  EXPECT_EQ(cancelled.exit_status, 1) << cancelled.err;
  EXPECT_THAT(cancelled.out, ::testing::StartsWith("Cancelled: order " + exits[0].at(0) + "\nCancelled: order " +
                                                   exits[1].at(0) + "\n"));
  EXPECT_THAT(cancelled.out, ::testing::HasSubstr(
                                 "Not flat: order 12 (SELL 50 AAPL STOP 170.00) placed by client 0 is still working\n"));
  EXPECT_EQ(sim->messages("CANCEL_ORDER").size(), 2u);
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrOrdersCli, CloseStopsBeforeSendingWhenAnotherClientsStopProtectsThePosition) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(83)), {"close", "AAPL", "AAPL", "--yes"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::EndsWith("Not flat: order 12 is still working (placed by another client, id 0)\n"));
  EXPECT_TRUE(sim->messages("CANCEL_ORDER").empty());
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());
  EXPECT_EQ(sim->violations(), kNoViolations);
}

}  // namespace

// An [account] id TWS does not list: the session is on the first managed account, and no
// order of any kind goes out on it, not even a cancel or a close.
TEST(IbkrOrdersCli, AnUnlistedConfiguredAccountSendsNoOrderOfAnyKind) {
  const std::string warning = "Warning: the configured account U999 is not available; showing DU1234567\n";
  const std::string refusal =
      "Not sent: the configured account U999 is not available; this session is on DU1234567\n";
  const std::vector<std::vector<std::string>> commands = {
      {"place", "AAPL", "BUY", "5", "--price", "170"},
      {"place", "AAPL", "BUY", "5", "--price", "170", "--stop-loss", "160", "--take-profit", "180"},
      {"modify", "DU1234567", "21", "--stop-price", "171.5"},
      {"protect", "AAPL", "AAPL", "--stop-loss", "150"},
      {"cancel", "DU1234567", "21"},
      {"cancel-all"},
      // The position's own stop: the close's first step, the cancel, is refused.
      {"close", "AAPL", "AAPL"},
  };
  IbkrRun run;
  auto sim = run.start_sim(R"({"openOrders": [
      {"orderId": 21, "permId": 1850001, "clientId": 101, "account": "DU1234567", "symbol": "AAPL",
       "action": "SELL", "quantity": 100, "orderType": "STP", "auxPrice": 170.0, "tif": "GTC",
       "status": "PreSubmitted"}]})");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(*sim, ibkr_client(101, "U999"));
  std::size_t runs = 0;
  for (auto args : commands) {
    SCOPED_TRACE(joined(args));
    if (runs > 0) {
      ASSERT_TRUE(vellix_test::await_client_closes(*sim, runs));
    }
    ++runs;
    args.push_back("--yes");
    ProcessResult r = run.cli(config, args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(vellix_test::ibkr_connected_lines(sim->address(), 101) + warning));
    EXPECT_THAT(r.err, ::testing::EndsWith(refusal));
  }
  EXPECT_TRUE(sim->messages("PLACE_ORDER").empty());
  EXPECT_TRUE(sim->messages("CANCEL_ORDER").empty());
  EXPECT_TRUE(sim->messages("REQ_GLOBAL_CANCEL").empty());
  EXPECT_EQ(sim->violations(), kNoViolations);
}
