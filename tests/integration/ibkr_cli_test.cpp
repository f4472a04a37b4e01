// vellix-cli with broker_type = "ibkr" as a trader runs it against tws-sim: every report, the
// live-account guard, connections that fail, probe-history and the trading subcommands,
// checked on the exact output and exit status, and on a wire the stand-in found no fault in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "integration/ibkr_fixture.hpp"

namespace {

using ::testing::Each;
using ::testing::IsSubsetOf;
using ::testing::MatchesRegex;
using vellix_test::IbkrConfig;
using vellix_test::ibkr_client;
using vellix_test::IbkrRun;
using vellix_test::ProcessResult;
using vellix_test::ibkr_connect_lines;
using vellix_test::ibkr_connected_lines;

// Our client speaks up to 176; the stand-in offers 178.
constexpr int kServerVersion = 176;

const std::vector<std::string> kNoViolations;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The paper account's status: every figure from the scenario's summary, and Open P&L from the
// BASE ledger row (495.35), not the USD (480.1) or EUR (14.08) row that arrives after it.
constexpr const char* kPaperStatus =
    "=== Account Status ===\n"
    "Account:  DU1234567 (DU1234567)\n"
    "Type:     Paper\n"
    "Currency: USD\n"
    "\n"
    "--- Metrics ---\n"
    "Equity:             104812.37\n"
    "Cash Balance:        74113.02\n"
    "Available Funds:     78421.15\n"
    "Open P&L:              495.35\n"
    "Initial Margin:      26391.22\n"
    "\n"
    "Positions: 3\n"
    "Orders:    2\n";

constexpr const char* kOpenOrders =
    "Symbol       Side     Type      Qty      Price     Status\n"
    "----------------------------------------------------------\n"
    "AMD           BUY    LIMIT     10.0     150.00    WORKING\n"
    "AAPL         SELL     STOP     50.0       0.00    PENDING\n";

TEST(IbkrCli, EachReportPrintsTheFirstSnapshot) {
  // The zero IBM position is left out; TSLA's short costs its absolute size; the account's
  // orders of every client are listed with their own quantity and limit price (the live
  // account's order is not); a stop order has no limit price.
  const std::map<std::string, std::string> reports = {
      {"status", kPaperStatus},
      {"positions",
       "Symbol          Qty         Cost   Cost Basis\n"
       "----------------------------------------------\n"
       "AAPL          100.0     17850.00       178.50\n"
       "MSFT           40.0     16084.00       402.10\n"
       "TSLA          -20.0      5026.00       251.30\n"},
      {"orders", kOpenOrders},
      {"accounts",
       "=== Accounts ===\n"
       "  DU1234567 (DU1234567) - Paper  *\n"
       "  U7654321 (U7654321) - Live \n"},
  };
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());

  // Concurrent runs, each with its own client id as TWS requires.
  std::map<std::string, std::future<ProcessResult>> runs;
  std::map<std::string, int> client_ids;
  int next_id = 11;
  for (const auto& [command, _] : reports) {
    client_ids[command] = next_id;
    const std::string config = run.write_config(*sim, ibkr_client(next_id++));
    runs[command] = std::async(std::launch::async, [&run, config, command = command] {
      return run.cli(config, {command});
    });
  }
  for (const auto& [command, expected] : reports) {
    SCOPED_TRACE(command);
    ProcessResult r = runs[command].get();
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, ibkr_connected_lines(sim->address(), client_ids[command], kServerVersion));
  }
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrCli, LiveAccountGuardRefusesALiveAccountUnlessAllowed) {
  struct Case {
    const char* name;
    IbkrConfig config;
    int exit_status;
    std::string out;
    std::string err_tail;
  };
  const std::vector<Case> cases = {
      {"live refused",
       ibkr_client(21, "U7654321", false),
       1,
       "",
       "Connection failed: live account guard: account U7654321 is not a paper account "
       "(paperMoney=Some(false)). Set allow_live = true to trade on live accounts.\n"},
      {"live allowed",
       ibkr_client(22, "U7654321", true),
       0,
       "=== Account Status ===\n"
       "Account:  U7654321 (U7654321)\n"
       "Type:     Live\n"
       "Currency: USD\n"
       "\n"
       "--- Metrics ---\n"
       "Equity:              25410.88\n"
       "Cash Balance:        19310.63\n"
       "Available Funds:     23885.82\n"
       "Open P&L:              149.95\n"
       "Initial Margin:       1525.06\n"
       "\n"
       "Positions: 1\n"
       "Orders:    1\n",
       ""},
      // An id TWS does not manage is passed over for the first managed one, a paper account,
      // whose reports print with a warning that they are not the configured account's.
      {"unknown id", ibkr_client(23, "U999", false), 0, kPaperStatus,
       "Warning: the configured account U999 is not available; showing DU1234567\n"},
  };
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = run.cli(run.write_config(*sim, c.config), {"status"});
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, ibkr_connected_lines(sim->address(), *c.config.client_id, kServerVersion) + c.err_tail);
  }
  // The guard comes before any snapshot is asked for.
  EXPECT_EQ(sim->messages("REQ_POSITIONS").size(), 2u);
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrCli, AFailedConnectionNamesTheCauseWithItsHint) {
  const std::string rejected =
      " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
      "failed). Check that TWS is running and API connections are enabled.\n";
  IbkrRun run;

  {
    SCOPED_TRACE("nothing listening");
    vellix_test::RefusingPort port;
    ProcessResult r = run.cli(run.write_config(port.address(), ibkr_client(31)), {"status"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ibkr_connect_lines(port.address(), 31) +
                         "Connection failed: config error: Failed to connect to TWS/Gateway at " +
                         port.address() + " (client_id=31): connect to " + port.address() +
                         " failed: Connection refused — is TWS/Gateway running and accepting API "
                         "connections?\n");
  }
  {
    SCOPED_TRACE("every client id tried is in use");
    auto sim = run.start_sim(R"({"behaviour": {"clientIdInUse": [32, 33, 34, 35, 36, 37, 38, 39]}})");
    ASSERT_TRUE(sim->running());
    ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(32)), {"positions"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    std::string walk;
    for (int id = 32; id < 39; ++id) {
      walk += "[ibkr] client_id=" + std::to_string(id) + " is in use; trying client_id=" + std::to_string(id + 1) + "\n";
    }
    EXPECT_EQ(r.err, ibkr_connect_lines(sim->address(), 32) + walk +
                         "Connection failed: config error: Failed to connect to TWS/Gateway at " +
                         sim->address() +
                         " (client_id=39): connection reset by TWS during the handshake: Unable to "
                         "connect as the client id is already in use. Retry with a unique client "
                         "id. (code 326)" + rejected);
    EXPECT_EQ(sim->messages("START_API").size(), 8u);
    EXPECT_EQ(sim->violations(), kNoViolations);
  }
  {
    SCOPED_TRACE("client id held by an open connection");
    auto sim = run.start_sim();
    ASSERT_TRUE(sim->running());
    auto config = vellix_core::config::Config::load(run.write_config(*sim, ibkr_client(34)));
    ASSERT_TRUE(config);
    auto holder = vellix_core::connect(*config);
    ASSERT_TRUE(holder) << holder.error().display();
    // This process may have connected before: the id in use is the one TWS was given.
    const auto start = sim->messages("START_API");
    ASSERT_EQ(start.size(), 1u);
    const int held = std::stoi(start[0].at(1));
    ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(held)), {"status"});
    // The next id is free: the command connects with it and says so.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.rfind(ibkr_connect_lines(sim->address(), held) + "[ibkr] client_id=" + std::to_string(held) +
                              " is in use; trying client_id=" + std::to_string(held + 1) +
                              "\n[ibkr] connected successfully with client_id=" + std::to_string(held + 1) +
                              " (server_version=" + std::to_string(kServerVersion) + ")\n",
                          0),
              0u)
        << r.err;
    // The connection holding the id goes on working.
    auto orders = holder->handle->get_orders();
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->size(), 3u);
    EXPECT_EQ(sim->violations(), kNoViolations);
  }
  {
    SCOPED_TRACE("dropped after the handshake");
    auto sim = run.start_sim(R"({"behaviour": {"closeAfterHandshake": true}})");
    ASSERT_TRUE(sim->running());
    ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(33)), {"orders"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, ibkr_connect_lines(sim->address(), 33) +
                         "Connection failed: config error: Failed to connect to TWS/Gateway at " +
                         sim->address() + " (client_id=33): connection reset by TWS during the handshake" +
                         rejected);
    EXPECT_EQ(sim->violations(), kNoViolations);
  }
}

TEST(IbkrCli, ProbeHistoryAsksForNoHistoryAndListsWhatTheStreamsPush) {
  IbkrRun run;
  // P&L updates every second: the P&L thread turns each into account metrics.
  auto sim = run.start_sim(R"({"pnlIntervalMs": 1000})");
  ASSERT_TRUE(sim->running());
  ProcessResult r = run.cli(run.write_config(*sim, ibkr_client(41)), {"probe-history"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "No ORDERS events received within 10s after POST.\n");

  const auto err = lines_of(r.err);
  ASSERT_GE(err.size(), 9u) << r.err;
  const std::vector<std::string> head(err.begin(), err.begin() + 6);
  EXPECT_EQ(head, lines_of(ibkr_connected_lines(sim->address(), 41, kServerVersion) +
                           "Orders from WS handshake: 2\n"
                           "  [handshake] AMD WORKING chain=11\n"
                           "  [handshake] AAPL PENDING chain=12\n"));
  EXPECT_THAT(err[6], MatchesRegex(R"(POST /api/orders/historyToOrders from=[0-9]+ to=[0-9]+ \(.*\))"));
  EXPECT_EQ(err[7], "POST sent, listening for WS response...");
  // Metrics from the P&L thread, and perhaps the position poller's first list at the very end.
  // The stream threads are detached: one may write its exit line while the program ends.
  const std::vector<std::string> pushed(err.begin() + 8, err.end());
  EXPECT_THAT(pushed, Each(MatchesRegex(R"(\[ws\] other event: Discriminant\((2|4|12)\)|)"
                                        R"(\[ibkr\] [a-zA-Z& ]+ thread exited)")));
  EXPECT_GE(std::count(pushed.begin(), pushed.end(), "[ws] other event: Discriminant(2)"), 2) << r.err;

  // Nothing but the snapshot, the streams and their cancels went out: no history request.
  std::set<std::string> sent;
  for (const auto& e : sim->log()) {
    if (const auto* msg = e.if_contains("msg")) sent.insert(std::string(msg->as_string()));
  }
  EXPECT_THAT(sent, IsSubsetOf(std::set<std::string>{
                        "HANDSHAKE", "START_API", "REQ_MANAGED_ACCTS", "REQ_IDS", "REQ_POSITIONS",
                        "CANCEL_POSITIONS", "REQ_ALL_OPEN_ORDERS", "REQ_ACCOUNT_SUMMARY",
                        "CANCEL_ACCOUNT_SUMMARY", "REQ_PNL", "CANCEL_PNL", "REQ_PNL_SINGLE",
                        "CANCEL_PNL_SINGLE", "REQ_CURRENT_TIME"}));
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrCli, PlaceThenTheOrderIsListedAndOnlyALiveOrderCancels) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  // Orders belong to the client id that placed them: the trading runs share one id, taken
  // again only once the stand-in has seen the previous run go.
  const std::string trader = run.write_config(*sim, ibkr_client(51));
  std::size_t trader_runs = 0;
  auto trade = [&](std::vector<std::string> args) {
    if (trader_runs > 0) {
      EXPECT_TRUE(vellix_test::await_client_closes(*sim, trader_runs)) << "the last run's connection stays open";
    }
    ++trader_runs;
    args.push_back("--yes");
    return run.cli(trader, args);
  };
  int report_id = 60;
  auto report = [&](const std::string& command) {
    return run.cli(run.write_config(*sim, ibkr_client(++report_id)), {command});
  };

  ProcessResult placed = trade({"place", "AAPL", "BUY", "10", "--price", "150"});
  EXPECT_EQ(placed.exit_status, 0) << placed.err;
  EXPECT_EQ(placed.out, "Order 1001 submitted\n");
  EXPECT_EQ(report("orders").out,
            std::string(kOpenOrders) + "AAPL          BUY    LIMIT     10.0     150.00    WORKING\n");

  ProcessResult cancelled = trade({"cancel", "DU1234567", "1001"});
  EXPECT_EQ(cancelled.exit_status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out, "Order 1001 cancelled\n");
  EXPECT_EQ(report("orders").out, kOpenOrders);

  // A market order fills at once and moves the position.
  ProcessResult bought = trade({"place", "MSFT", "BUY", "5", "--type", "MARKET"});
  EXPECT_EQ(bought.exit_status, 0) << bought.err;
  EXPECT_EQ(bought.out, "Order 1002 submitted\n");
  EXPECT_THAT(lines_of(report("positions").out), ::testing::Contains(MatchesRegex("MSFT +45\\.0 .*")));

  struct Refused {
    const char* id;
    const char* tws_text;
  };
  for (const Refused& c : {Refused{"1002", "OrderId 1002 that needs to be cancelled cannot be cancelled, "
                                           "state: Filled. (code 10148)"},
                           Refused{"999", "OrderId 999 that needs to be cancelled is not found. (code 10147)"}}) {
    SCOPED_TRACE(c.id);
    ProcessResult r = trade({"cancel", "DU1234567", c.id});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(lines_of(r.err).back(),
                ::testing::Eq(std::string("cancel failed: config error: Failed to cancel order: ") + c.tws_text));
  }
  EXPECT_EQ(sim->messages("PLACE_ORDER").size(), 2u);
  EXPECT_EQ(sim->messages("CANCEL_ORDER").size(), 3u);
  EXPECT_EQ(sim->violations(), kNoViolations);
}

TEST(IbkrCli, SearchAndInstrumentShowWhatTwsKnows) {
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string out;
    std::string err_tail;
  };
  const std::vector<Case> cases = {
      // Both listings of SHOP: the search does not narrow by currency.
      {{"search", "shop"},
       0,
       "ID           Name       Type       Description\n"
       "----------------------------------------------------------\n"
       "195014116    SHOP       Stock      SHOPIFY INC - CLASS A\n"
       "195014132    SHOP       Stock      SHOPIFY INC - CLASS A\n",
       ""},
      {{"search", "zzzz"}, 0, "No matches.\n", ""},
      // The US listing: the lookup asks for a stock at SMART in USD.
      {{"instrument", "SHOP"},
       0,
       "id: 195014116\n"
       "symbol: SHOP\n"
       "description: SHOPIFY INC - CLASS A\n"
       "type: Stock\n"
       "currency: USD\n"
       "priceIncrement: 0.01\n",
       ""},
      {{"instrument", "ZZZZ"},
       1,
       "",
       "instrument failed: config error: Contract details failed: No security definition has been "
       "found for the request (code 200)\n"},
  };
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  std::vector<std::future<ProcessResult>> runs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string config = run.write_config(*sim, ibkr_client(71 + static_cast<int>(i)));
    runs.push_back(std::async(std::launch::async, [&run, config, args = cases[i].args] {
      return run.cli(config, args);
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args.at(0) + " " + c.args.at(1));
    ProcessResult r = runs[i].get();
    EXPECT_EQ(r.exit_status, c.exit_status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, ibkr_connected_lines(sim->address(), 71 + static_cast<int>(i), kServerVersion) + c.err_tail);
  }
  EXPECT_EQ(sim->violations(), kNoViolations);
}

// quotes on IBKR: live and delayed lines as the ticks come (delayed ones say so), and TWS's
// refusal of an unknown symbol as the command's failure.
TEST(IbkrCli, QuotesPrintLiveAndDelayedTicksAndRefuseAnUnknownSymbol) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"marketData": {"tickIntervalMs": 100, "notSubscribed": {"TSLA": 354}}})");
  ASSERT_TRUE(sim->running());
  auto streamed = std::async(std::launch::async, [&] {
    return run.cli(run.write_config(*sim, vellix_test::ibkr_client(61)), {"quotes", "AAPL", "TSLA", "--seconds", "2"});
  });
  auto refused = std::async(std::launch::async, [&] {
    return run.cli(run.write_config(*sim, vellix_test::ibkr_client(62)), {"quotes", "ZZZZ", "--seconds", "2"});
  });
  const ProcessResult r = streamed.get();
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, ibkr_connected_lines(sim->address(), 61, kServerVersion) +
                       "Subscribed to AAPL, TSLA; listening for 2 s...\n");
  const auto lines = lines_of(r.out);
  const std::string price = R"(([0-9]+\.[0-9]+|\?))";
  const std::string time = R"((20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z|\?))";
  std::vector<std::string> aapl, tsla;
  for (const auto& line : lines) (line.rfind("AAPL ", 0) == 0 ? aapl : tsla).push_back(line);
  EXPECT_GE(aapl.size(), 10u);
  EXPECT_GE(tsla.size(), 10u);
  EXPECT_THAT(aapl, Each(MatchesRegex("AAPL bid=" + price + " ask=" + price + " last=" + price + " time=" + time)));
  EXPECT_THAT(tsla, Each(MatchesRegex("TSLA bid=" + price + " ask=" + price + " last=" + price + " time=" + time +
                                      " delayed")));
  // Once the book is known, it stays known: bid below last below ask, as the script moves them.
  EXPECT_THAT(aapl.back(), MatchesRegex(R"(AAPL bid=189\.[0-9]+ ask=189\.[0-9]+ last=189\.[0-9]+ time=20.*)"));

  const ProcessResult z = refused.get();
  EXPECT_EQ(z.exit_status, 1);
  EXPECT_EQ(z.out, "");
  EXPECT_EQ(z.err, ibkr_connected_lines(sim->address(), 62, kServerVersion) +
                       "quotes failed: config error: Quote subscription failed for ZZZZ: No security definition has "
                       "been found for the request (code 200)\n");
  EXPECT_EQ(sim->violations(), kNoViolations);
}

// A command that ends leaves TWS no subscription: each market data and P&L request it made is
// cancelled, by its request id, before the socket closes.
TEST(IbkrCli, QuotesCancelEveryMarketDataAndPnlRequestAtTheEnd) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"marketData": {"tickIntervalMs": 100}})");
  ASSERT_TRUE(sim->running());
  const ProcessResult r = run.cli(run.write_config(*sim, vellix_test::ibkr_client(63)),
                                  {"quotes", "AAPL", "MSFT", "--seconds", "1"});
  EXPECT_EQ(r.exit_status, 0);
  const auto ids = [](const std::vector<vellix_test::TwsSimulator::Fields>& messages, std::size_t at) {
    std::vector<std::string> out;
    for (const auto& fields : messages) out.push_back(fields.at(at));
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto requested = ids(sim->messages("REQ_MKT_DATA"), 1);
  ASSERT_EQ(requested.size(), 2u);
  EXPECT_EQ(ids(sim->await_messages("CANCEL_MKT_DATA", 2), 1), requested);
  const auto pnl = ids(sim->messages("REQ_PNL"), 0);
  ASSERT_EQ(pnl.size(), 1u);
  EXPECT_EQ(ids(sim->await_messages("CANCEL_PNL", 1), 0), pnl);
  EXPECT_EQ(sim->violations(), kNoViolations);
}

}  // namespace

// TWS leaves the positions request unanswered: the reports that need the positions say so on
// standard error and fail, printing only what did arrive; a report that needs none of it is
// untouched.
TEST(IbkrCli, AReportWhosePositionsDidNotArriveFailsInsteadOfShowingNone) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"behaviour": {"silent": ["REQ_POSITIONS"]}})");
  ASSERT_TRUE(sim->running());
  const std::string status_without_positions =
      std::string(kPaperStatus).substr(0, std::string(kPaperStatus).find("Positions: 3\n")) + "Orders:    2\n";
  const struct {
    std::vector<std::string> args;
    std::string out;
    bool fails;
  } cases[] = {
      {{"positions"}, "", true},
      {{"positions", "--json"}, "", true},
      {{"status"}, status_without_positions, true},
      {{"orders"}, kOpenOrders, false},
  };
  std::vector<std::future<ProcessResult>> runs;
  int next_id = 71;
  for (const auto& c : cases) {
    const std::string config = run.write_config(*sim, ibkr_client(next_id++));
    runs.push_back(std::async(std::launch::async, [&run, config, args = c.args] { return run.cli(config, args); }));
  }
  next_id = 71;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.args.size() > 1 ? "positions --json" : c.args.front());
    ProcessResult r = runs[i].get();
    EXPECT_EQ(r.out, c.out);
    // The "[ibkr]" line comes while connecting; the report's own line after what it printed.
    EXPECT_EQ(r.err, ibkr_connected_lines(sim->address(), next_id++, kServerVersion) +
                         "[ibkr] failed to fetch positions: TWS did not answer within 10 s\n" +
                         (c.fails ? "Failed to fetch positions: TWS did not answer within 10 s\n" : ""));
    EXPECT_EQ(r.exit_status, c.fails ? 1 : 0);
  }
  EXPECT_EQ(sim->violations(), kNoViolations);
}
