// vellix-cli --json and `events` against both simulators: the documents parse back to the
// scenario's figures in the records' own member names, and `events` writes whole JSON lines
// (quotes asked for, an order pushed or placed elsewhere) until the time asked for, or until SIGINT ends it cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <functional>
#include <future>
#include <map>

#include "integration/ibkr_fixture.hpp"
#include "integration/sim_fixture.hpp"
#include "platform/json.hpp"
#include "support/process.hpp"

namespace {

namespace bj = boost::json;
using vellix_test::ibkr_client;
using vellix_test::IbkrRun;
using vellix_test::ProcessResult;

bj::value parsed(const std::string& text) {
  auto value = vellix_core::platform::read_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : bj::value();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CliJson, ReportsAreDocumentsOfTheRecords) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());

  ProcessResult status = run.cli(run.write_config(*sim, ibkr_client(91)), {"status", "--json"});
  ASSERT_EQ(status.exit_status, 0) << status.err;
  const bj::value s = parsed(status.out);
  EXPECT_EQ(s.at("account").at("id"), "DU1234567");
  EXPECT_EQ(s.at("account").at("paper"), true);
  EXPECT_EQ(s.at("metrics").at("equity").as_double(), 104812.37);
  EXPECT_EQ(s.at("metrics").at("openPl").as_double(), 495.35);
  EXPECT_EQ(s.at("positions"), 3);
  EXPECT_EQ(s.at("orders"), 2);
  // Every member is written, absent ones as null, in declaration order.
  EXPECT_TRUE(s.at("metrics").at("settledFunds").is_null());
  EXPECT_EQ(s.at("metrics").as_object().begin()->key(), "availableFunds");

  ProcessResult positions = run.cli(run.write_config(*sim, ibkr_client(92)), {"positions", "--json"});
  ASSERT_EQ(positions.exit_status, 0) << positions.err;
  const bj::value held_document = parsed(positions.out);
  const bj::array& held = held_document.as_array();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].at("symbol"), "AAPL");
  EXPECT_EQ(held[0].at("quantity").as_double(), 100.0);
  EXPECT_EQ(held[0].as_object().size(), 14u);

  ProcessResult orders = run.cli(run.write_config(*sim, ibkr_client(93)), {"orders", "--json"});
  ASSERT_EQ(orders.exit_status, 0) << orders.err;
  const bj::value working_document = parsed(orders.out);
  const bj::array& working = working_document.as_array();
  ASSERT_EQ(working.size(), 2u);
  // The Order form: probe-history's 23 members, then the 9 of stops, trailing orders and brackets.
  EXPECT_EQ(working[0].as_object().size(), 32u);
  EXPECT_EQ((working[0].as_object().begin() + 23)->key(), "stopPrice");
  EXPECT_EQ(working[0].at("instrument"), "AMD");

  ProcessResult accounts = run.cli(run.write_config(*sim, ibkr_client(94)), {"accounts", "--json"});
  ASSERT_EQ(accounts.exit_status, 0) << accounts.err;
  EXPECT_EQ(parsed(accounts.out).at("current"), "DU1234567");

  // Nothing but JSON on standard output; the progress lines stay on standard error.
  EXPECT_NE(status.err.find("Connecting to"), std::string::npos);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(CliJson, DxtradeReportsAreDocumentsOfThePushedState) {
  if (vellix_test::rerun_in_fresh_process(vellix_test::Keyring::private_one)) return;
  vellix_test::SimRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  // Four sessions at once: each spends most of its time waiting.
  std::map<std::string, std::future<ProcessResult>> runs;
  for (const std::string command : {"status", "positions", "orders", "accounts"}) {
    runs[command] = std::async(std::launch::async, [&run, config = run.write_config(sim->base_url()), command] {
      return run.cli_args(config, {command, "--json"});
    });
  }
  std::map<std::string, bj::value> documents;
  for (auto& [command, result] : runs) {
    ProcessResult r = result.get();
    EXPECT_EQ(r.exit_status, 0) << command << r.err;
    documents[command] = parsed(r.out);
  }
  const bj::value& status = documents["status"];
  EXPECT_EQ(status.at("account").at("id"), "9120001");
  EXPECT_EQ(status.at("account").at("account_code"), "PAPER-9120001");
  EXPECT_EQ(status.at("metrics").at("equity").as_double(), 104812.37);
  EXPECT_EQ(status.at("metrics").at("cashWithoutLoan").as_double(), 74113.02);
  EXPECT_EQ(status.at("positions"), 4);
  EXPECT_EQ(status.at("orders"), 4);

  const bj::array& positions = documents["positions"].as_array();
  ASSERT_EQ(positions.size(), 4u);
  EXPECT_EQ(positions[0].at("symbol"), "AAPL");
  EXPECT_EQ(positions[0].at("cost").as_double(), 17850.0);
  EXPECT_EQ(positions[0].at("costBasis").as_double(), 178.5);
  EXPECT_TRUE(positions[0].at("positionKey").is_object());

  const bj::array& orders = documents["orders"].as_array();
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[0].at("instrument"), "AMD");
  EXPECT_EQ(orders[0].at("status"), "WORKING");
  EXPECT_EQ(orders[0].as_object().size(), 32u);
  EXPECT_TRUE(orders[0].at("legs").is_array());

  const bj::value& accounts = documents["accounts"];
  EXPECT_EQ(accounts.at("current"), "9120001");
  ASSERT_EQ(accounts.at("accounts").as_array().size(), 3u);
  EXPECT_EQ(accounts.at("accounts").as_array()[2].at("paper"), false);
}

TEST(CliJson, AJsonOptionWhereNoFormExistsIsAUsageError) {
  IbkrRun run;
  ProcessResult r = run.cli(run.write_config("127.0.0.1:1"), {"events", "--json"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
}

// A vellix-cli run read as it goes: `on_output` sees standard output and standard error so
// far after each read and may act on them (send a signal, start another run).
struct Watched {
  std::string out;
  std::string err;
  int exit_status = -1;
};

Watched watch_run(const std::vector<std::string>& args,
                  const std::function<void(pid_t, const std::string&, const std::string&)>& on_output) {
  vellix_test::Process run = vellix_test::Process::spawn(args);
  EXPECT_TRUE(run.started()) << run.error();
  Watched result;
  const bool ended = run.drain(
      result.out, result.err, std::chrono::seconds(60),
      [&](const std::string& out, const std::string& err) { on_output(run.pid(), out, err); },
      std::chrono::milliseconds(100));
  if (!ended) {
    run.kill();
    ADD_FAILURE() << "vellix-cli did not end within 60 s";
  }
  result.exit_status = run.wait().code;
  return result;
}

// What an `events` run wrote that a test looks for: the symbols quoted, and each state an
// order was reported in, by order id.
struct Heard {
  std::vector<std::string> quoted;
  std::map<std::string, std::vector<std::string>> order_states;
};

Heard heard_in(const std::string& out) {
  Heard heard;
  for (const auto& line : lines_of(out)) {
    const bj::value event = parsed(line);
    if (!event.is_object()) continue;
    if (event.at("event") == "PriceUpdate") {
      heard.quoted.emplace_back(event.at("payload").at("quote").at("symbol").as_string());
    } else if (event.at("event") == "Orders") {
      for (const auto& o : event.at("payload").at("orders").as_array()) {
        auto& states = heard.order_states[std::string(o.at("orderId").as_string())];
        const std::string status(o.at("status").as_string());
        if (states.empty() || states.back() != status) states.push_back(status);
      }
    }
  }
  return heard;
}

TEST(CliEvents, EveryEventIsOneWholeJsonLineAndSigintEndsCleanly) {
  IbkrRun run;
  // TWS shows a client only its own orders: tws-sim reports one of this client's, working and
  // then filled, while `events` listens.
  auto sim = run.start_sim(R"({"orderPushes": [
      {"afterMs": 300, "order": {"orderId": 501, "symbol": "MSFT", "action": "SELL", "quantity": 7,
                                 "orderType": "LMT", "limitPrice": 431.25}},
      {"afterMs": 900, "orderId": 501, "status": "Filled"}]})");
  ASSERT_TRUE(sim->running());

  ProcessResult timed = run.cli(run.write_config(*sim, ibkr_client(95)), {"events", "--seconds", "2"});
  EXPECT_EQ(timed.exit_status, 0) << timed.err;
  const auto lines = lines_of(timed.out);
  ASSERT_FALSE(lines.empty());
  bool metrics = false;
  for (const auto& line : lines) {
    const bj::value event = parsed(line);
    ASSERT_TRUE(event.is_object()) << line;
    EXPECT_TRUE(event.as_object().contains("payload")) << line;
    if (event.at("event") == "AccountMetrics") metrics = true;
  }
  EXPECT_TRUE(metrics) << timed.out;
  EXPECT_EQ(heard_in(timed.out).quoted, std::vector<std::string>{}) << "no quotes without --symbol";

  // With --symbol the quote ticks arrive too; SIGINT once both a tick and the fill were heard.
  bool signalled = false;
  const Watched interrupted = watch_run(
      {VELLIX_CLI_PATH, "-c", run.write_config(*sim, ibkr_client(96)), "events", "--symbol", "AAPL"},
      [&](pid_t pid, const std::string& out, const std::string&) {
        if (signalled || out.empty() || out.back() != '\n') return;
        const Heard so_far = heard_in(out);
        const auto pushed = so_far.order_states.find("501");
        if (!so_far.quoted.empty() && pushed != so_far.order_states.end() && pushed->second.back() == "FILLED") {
          kill(pid, SIGINT);
          signalled = true;
        }
      });
  EXPECT_TRUE(signalled) << interrupted.out;
  EXPECT_EQ(interrupted.exit_status, 0) << interrupted.err;
  ASSERT_FALSE(interrupted.out.empty());
  EXPECT_EQ(interrupted.out.back(), '\n');  // no partial line
  for (const auto& line : lines_of(interrupted.out)) EXPECT_TRUE(parsed(line).is_object()) << line;
  const Heard heard = heard_in(interrupted.out);
  EXPECT_EQ(heard.quoted.front(), "AAPL");
  EXPECT_EQ(heard.order_states.at("501"), (std::vector<std::string>{"WORKING", "FILLED"}));
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// On DXtrade: quote ticks of the symbol asked for with --symbol (the simulator quotes only
// what a session subscribed to), and an order placed by another vellix-cli run while
// `events` listens, arrive as lines.
TEST(CliEvents, DxtradeQuotesAndAnOrderPlacedElsewhereArriveAsLines) {
  if (vellix_test::rerun_in_fresh_process(vellix_test::Keyring::private_one)) return;
  vellix_test::SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 200}})");
  ASSERT_TRUE(sim->running());
  const std::string listening_config = run.write_config(sim->base_url());
  const std::string placing_config = run.write_config(sim->base_url());
  std::future<ProcessResult> placed;
  const Watched events = watch_run(
      {VELLIX_CLI_PATH, "-c", listening_config, "events", "--seconds", "12", "--symbol", "NVDA"},
      [&](pid_t, const std::string&, const std::string& err) {
        if (!placed.valid() && err.find("Listening for broker events") != std::string::npos) {
          placed = std::async(std::launch::async, [&] {
            return run.cli_args(placing_config, {"place", "TSLA", "BUY", "3", "--price", "100", "--yes"});
          });
        }
      });
  ASSERT_TRUE(placed.valid()) << events.err;
  const ProcessResult place = placed.get();
  EXPECT_EQ(place.exit_status, 0) << place.err;
  EXPECT_EQ(events.exit_status, 0) << events.err;

  bool order = false;
  for (const auto& line : lines_of(events.out)) {
    const bj::value event = parsed(line);
    if (event.at("event") != "Orders") continue;
    for (const auto& o : event.at("payload").at("orders").as_array()) {
      if (o.at("instrument") == "TSLA") order = true;
    }
  }
  const Heard heard = heard_in(events.out);
  EXPECT_NE(std::find(heard.quoted.begin(), heard.quoted.end(), "NVDA"), heard.quoted.end()) << events.out;
  EXPECT_TRUE(order) << events.out;
}

}  // namespace
