// vellix-cli --json and `events` against tws-sim: the documents parse back to the scenario's
// figures in the records' own member names, and `events` writes whole JSON lines until the
// time asked for, or until SIGINT ends it cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <future>
#include <map>

#include "integration/ibkr_fixture.hpp"
#include "integration/sim_fixture.hpp"
#include "platform/json.hpp"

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
  EXPECT_EQ(working[0].as_object().size(), 23u);  // the Order form, as probe-history writes it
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
  EXPECT_EQ(orders[0].as_object().size(), 23u);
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

// Starts vellix-cli, waits for its first line on standard output, sends SIGINT and collects
// the rest.
struct Interrupted {
  std::string out;
  int exit_status = -1;
};

Interrupted run_until_first_line_then_interrupt(const std::vector<std::string>& args) {
  int out_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  Interrupted result;
  bool signalled = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    pollfd p{out_pipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      result.out.append(buf, static_cast<std::size_t>(n));
    }
    if (!signalled && result.out.find('\n') != std::string::npos) {
      kill(pid, SIGINT);
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

TEST(CliEvents, EveryEventIsOneWholeJsonLineAndSigintEndsCleanly) {
  IbkrRun run;
  // Account figures pushed often, so lines keep coming while the run is interrupted.
  auto sim = run.start_sim();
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

  const Interrupted interrupted = run_until_first_line_then_interrupt(
      {VELLIX_CLI_PATH, "-c", run.write_config(*sim, ibkr_client(96)), "events"});
  EXPECT_EQ(interrupted.exit_status, 0);
  ASSERT_FALSE(interrupted.out.empty());
  EXPECT_EQ(interrupted.out.back(), '\n');  // no partial line
  for (const auto& line : lines_of(interrupted.out)) EXPECT_TRUE(parsed(line).is_object()) << line;
}

}  // namespace
