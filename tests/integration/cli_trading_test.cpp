// The trading subcommands as a user runs them: the real vellix-cli against dxtrade-sim, checked
// on the exact standard output, standard error and exit status, and on the simulator's request
// log for what was sent (once) or not sent at all. The wire details of each request are the
// library tests' business; here it is what the user sees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/sim_fixture.hpp"
#include "support/process.hpp"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using vellix_test::Keyring;
using vellix_test::ProcessResult;
using vellix_test::SimRun;
using vellix_test::Simulator;
namespace fs = std::filesystem;

// No quote ticks: prices stay at the scenario's quotes, so fills are known in advance.
constexpr const char* kNoTicks = R"({"push": {"quoteIntervalMs": 0}})";

// A UTC time as the commands print it.
const std::string kTime = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z";

// A whole text against an ECMAScript pattern, in which "." stops at line ends.
::testing::AssertionResult matches(const std::string& text, const std::string& pattern) {
  // regex_match has to consume the text to its end, so a pattern for printed output must include
  // the final newline: "a" does not match "a\n". Braces in the expected JSON have to be escaped by
  // the caller, since the pattern reads them as repetition counts.
  if (std::regex_match(text, std::regex(pattern))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  text: " << text << "\n  does not match: " << pattern;
}

// Names a failing case in the assertion messages. The brackets keep argument borders visible when
// an argument has spaces in it: {"search", "AT&T =x"} becomes [search][AT&T =x].
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

// Runs `args` on each configuration at once: every run spends most of its time connecting.
std::vector<ProcessResult> run_together(SimRun& run, const std::vector<std::pair<std::string, std::vector<std::string>>>& runs) {
  // The futures are kept in the order of `runs` and collected in that order, so results[i] belongs
  // to runs[i] whichever process ends first. Callers index the results on that basis.
  std::vector<std::future<ProcessResult>> pending;
  for (const auto& [config, args] : runs) {
    // launch::async starts a thread for each run right away; the default policy may defer the work
    // until get(), which would put the runs one after another. The task owns copies of its
    // configuration and arguments but shares `run` by reference, so `run` must outlive the tasks.
    // It does, because they are all waited for before this function returns.
    pending.push_back(std::async(std::launch::async, [&run, config = config, args = args] {
      return run.cli_args(config, args);
    }));
  }
  std::vector<ProcessResult> results;
  // get() blocks until that run has ended, so when this function returns no process started here
  // is still changing the simulator.
  for (auto& p : pending) results.push_back(p.get());
  return results;
}

// The body of the one order the platform received.
std::string only_order_body(const Simulator& sim) {
  const auto orders = sim.requests("POST", "/api/orders/single");
  // A fatal ASSERT is possible only in functions returning void, so this is an EXPECT and the
  // empty case is handled by hand in the return. With no order the caller gets "" and its own
  // comparisons fail, instead of back() being called on an empty vector.
  EXPECT_EQ(orders.size(), 1u);
  return orders.empty() ? "" : orders.back().body;
}

// The id is new in each run, so a test cannot spell it out; it takes the id from what the
// simulator received and builds the expected output around it. The raw string needs the delimiter
// `re` because the pattern itself contains )" which would end a plain R"( literal.
std::string request_id_of(const std::string& body) {
  std::smatch id;
  // A body without the field gives "", which the caller's check of the id's form then rejects.
  if (!std::regex_search(body, id, std::regex(R"re("requestId":"([^"]*)")re"))) return "";
  return id[1].str();
}

// What the order commands print on standard error around the order requests.
std::string order_lines(const std::string& base, const std::string& body, const std::string& pre_check) {
  // One block with a fixed order: payload, pre-check request, pre-check response, order request.
  // Comparing it as a whole also checks that the order is announced after the pre-check was
  // answered. `base` must have no slash at its end, since the paths begin with one.
  return "[order] payload: " + body + "\n[order] POST " + base +
         "/api/prospectiveMetrics/orders/single (pre-check)\n[order] pre-check response: " + pre_check +
         "\n[order] POST " + base + "/api/orders/single (order)\n";
}

// The heading together with the four orders a fresh simulator already holds; tests append the rows
// of the orders they add. Sold quantities are printed negative, and a MARKET order, having no
// price, shows 0.00. It is a std::string so that + can join it to a literal.
const std::string kOrdersHeader =
    "Symbol       Side     Type      Qty      Price     Status\n"
    "----------------------------------------------------------\n"
    "AMD           BUY    LIMIT     10.0     150.00    WORKING\n"
    "AAPL         SELL    LIMIT    -25.0     195.00    WORKING\n"
    "MSFT          BUY   MARKET     40.0       0.00  COMPLETED\n"
    "NVDA          BUY    LIMIT      5.0     110.00   CANCELED\n";

// The heading alone, unlike the orders text: trades change or remove position rows, so each check
// writes out all of them. The last column is the cost divided by the quantity, as in -5026.00 /
// -20.0 = 251.30.
const std::string kPositionsHeader =
    "Symbol          Qty         Cost   Cost Basis\n"
    "----------------------------------------------\n";

// Every command is a process of its own, so what one step did can reach the next only through the
// simulator. The steps depend on their order: order numbers are handed out in sequence, 7740001
// for the MARKET order, 7740002 for the LIMIT order and 7740003 for the position close.
TEST(CliTrading, MarketOrderLimitCancelAndCloseShowInLaterRuns) {
  // When this returns true the body ends here, so the call has to come before a simulator is
  // started or a configuration is written.
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kNoTicks);
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  const std::string config = run.write_config(base);

  // A paper MARKET order fills at once at the ask (121.50).
  ProcessResult market = run.cli_args(config, {"place", "NVDA", "BUY", "10", "--type", "MARKET", "--yes"});
  EXPECT_EQ(market.exit_status, 0) << market.err;
  const std::string body = only_order_body(*sim);
  // The id is read from the request on the wire and then demanded in the printed answer, which
  // ties what the user sees to the order that was really sent.
  const std::string request_id = request_id_of(body);
  EXPECT_TRUE(matches(request_id, "gwt-uid-[1-9][0-9]{3}-[-0-9a-f]{36}"));
  EXPECT_EQ(market.out, R"({"orderId":7740001,"orderChainId":7740001,"requestId":")" + request_id + "\"}\n");
  // Compared in full, so an extra line would fail too. The pre-check figures follow from the ask:
  // 10 x 121.50 = 1215.0 notional, of which 303.75 is 25 percent and 243.0 is 20 percent.
  EXPECT_EQ(market.err, vellix_test::connecting_line(base) +
                            "Order to send:\n"
                            "  Account:          9120001\n"
                            "  Symbol:           NVDA\n"
                            "  Side:             BUY\n"
                            "  Quantity:         10\n"
                            "  Type:             MARKET\n"
                            "  Price:            none\n"
                            "  Time in force:    DAY\n" +
                            order_lines(base, body,
                                        R"({"initialMargin":303.75,"maintenanceMargin":243.0,"commission":0.0,"notional":1215.0})"));
  // The body is compared as text, so the order of its keys counts, and they are alphabetical. A
  // MARKET order has no price key at all, although the summary prints "none" for it.
  EXPECT_EQ(body, R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"NVDA"}],"orderSide":"BUY","orderType":"MARKET","quantity":10,"requestId":")" +
                      request_id + R"(","route":"SMART","timeInForce":"DAY"})");

  // A LIMIT order stays working.
  ProcessResult limit = run.cli_args(config, {"place", "AMD", "buy", "5", "--price", "140", "--tif", "gtc", "-y"});
  EXPECT_EQ(limit.exit_status, 0) << limit.err;
  // The id is matched by its prefix here: only_order_body expects a single order in the log and
  // would fail now that there are two.
  EXPECT_TRUE(matches(limit.out, R"(\{"orderId":7740002,"orderChainId":7740002,"requestId":"gwt-uid-[^"]+"\}\n)"));
  // Covers the forms a user may type: "buy" and "gtc" in lower case come out in capitals, -y
  // stands for --yes, and without --type the order is a LIMIT order. The last words show that the
  // payload follows the summary directly, with no question in between.
  EXPECT_THAT(limit.err, HasSubstr("  Symbol:           AMD\n"
                                   "  Side:             BUY\n"
                                   "  Quantity:         5\n"
                                   "  Type:             LIMIT\n"
                                   "  Price:            140\n"
                                   "  Time in force:    GTC\n[order] payload: "));

  // Later runs connect afresh and see both orders and the bigger position.
  auto seen = run_together(run, {{config, {"orders"}}, {config, {"positions"}}});
  // New orders come after the four initial ones, in the order they were placed.
  EXPECT_EQ(seen[0].out, kOrdersHeader +
                             "NVDA          BUY   MARKET     10.0       0.00  COMPLETED\n"
                             "AMD           BUY    LIMIT      5.0     140.00    WORKING\n");
  // The NVDA row shows the fill: 10 shares at 121.50 add 1215.00 to the cost, so 2988.00 for 25
  // shares means 15 shares at 1773.00 before. The new average is 2988.00 / 25 = 119.52. AMD has no
  // row because its order is still working.
  EXPECT_EQ(seen[1].out, kPositionsHeader +
                             "AAPL          100.0     17850.00       178.50\n"
                             "MSFT           40.0     16084.00       402.10\n"
                             "TSLA          -20.0     -5026.00       251.30\n"
                             "NVDA           25.0      2988.00       119.52\n");
  for (const auto& r : seen) {
    EXPECT_EQ(r.err, vellix_test::connecting_line(base));
    EXPECT_EQ(r.exit_status, 0);
  }

  // Cancel the working order and close the MSFT position, each in its own run.
  auto changed = run_together(run, {{config, {"cancel", "9120001", "7740002", "--yes"}},
                                    {config, {"close", "P-9120001-1002", "MSFT", "--yes"}}});
  // The cancel and the close can run at the same time because they touch different things, an open
  // order and a held position. A cancel uses up no order number, so the close gets 7740003
  // whichever comes first.
  EXPECT_EQ(changed[0].out, "{\"orderChainId\":7740002,\"status\":\"CANCELED\"}\n");
  EXPECT_EQ(changed[0].err, vellix_test::connecting_line(base) +
                                "Cancel to send:\n"
                                "  Account:          9120001\n"
                                "  Order chain:      7740002\n");
  EXPECT_EQ(changed[1].out, "{\"orderId\":7740003}\n");
  // With --yes the summary is still printed, but no question follows it.
  EXPECT_EQ(changed[1].err, vellix_test::connecting_line(base) +
                                "Position close to send:\n"
                                "  Account:          9120001\n"
                                "  Position code:    P-9120001-1002\n"
                                "  Symbol:           MSFT\n");
  for (const auto& r : changed) EXPECT_EQ(r.exit_status, 0) << r.err;

  // Both changes are complete at this point, because run_together waits for its processes; reading
  // in the same batch as the changes would race with them.
  seen = run_together(run, {{config, {"orders"}}, {config, {"positions"}}});
  // The cancelled order stays in the list and only its status changes. Closing the 40 MSFT shares
  // shows up as a MARKET order on the opposite side, SELL with -40.0.
  EXPECT_EQ(seen[0].out, kOrdersHeader +
                             "NVDA          BUY   MARKET     10.0       0.00  COMPLETED\n"
                             "AMD           BUY    LIMIT      5.0     140.00   CANCELED\n"
                             "MSFT         SELL   MARKET    -40.0       0.00  COMPLETED\n");
  // The MSFT row is gone rather than shown with zero shares, and the other rows are untouched.
  EXPECT_EQ(seen[1].out, kPositionsHeader +
                             "AAPL          100.0     17850.00       178.50\n"
                             "TSLA          -20.0     -5026.00       251.30\n"
                             "NVDA           25.0      2988.00       119.52\n");

  // Each request went out once.
  EXPECT_EQ(sim->requests("POST", "/api/prospectiveMetrics/orders/single").size(), 2u);
  // Still two, although the list now holds three new orders: the close went to its own address and
  // the platform made the third order from it.
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 2u);
  const auto cancels = sim->requests("DELETE", "/api/orders/cancel");
  // Fatal, because the next line reads cancels[0].
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].target, "/api/orders/cancel?accountId=9120001&orderChainId=7740002");
  EXPECT_EQ(sim->requests("POST", "/api/positions/close").size(), 1u);
}

// Each case expects exit status 1, an empty standard output, one known last line on standard error
// and one logged request. Requests are counted per simulator, method and path, so no two cases may
// share all three; a second refused order on `plain`, for example, would raise the count of both
// to 2.
TEST(CliTrading, RefusalsAreReportedAndTheRequestWentOutOnce) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto plain = run.start_sim(kNoTicks);
  // A rule holds for every request to its path on that simulator, so each way of failing an order
  // needs a simulator of its own. The pre-check has a different path and is still answered
  // normally.
  auto down = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [
      {"method": "POST", "path": "/api/orders/single", "status": 503, "contentType": "text/plain", "body": "order desk closed"}]})");
  auto dropping = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [
      {"method": "POST", "path": "/api/orders/single", "closeConnection": true}]})");
  ASSERT_TRUE(plain->running());
  ASSERT_TRUE(down->running());
  ASSERT_TRUE(dropping->running());

  // `sim` is a borrowed pointer; the simulators are owned by the test body and outlive the table.
  // An empty `failure` means that the exact wording is not known and only its form is checked.
  struct Case {
    Simulator* sim;
    std::vector<std::string> args;
    std::string method;
    std::string path;
    // The last line of standard error, after "{command} failed: "; {base} is the platform.
    std::string failure;
  };
  // Written with an equals sign, where the other tests pass --type and its value as two arguments,
  // so both spellings are exercised.
  const std::string market = "--type=MARKET";
  // The cases that change something carry --yes, except locate-accept, which runs without it. Its
  // message is also built differently: it gives the status with its reason phrase and the address,
  // but not the body of the answer.
  const std::vector<Case> cases = {
      {plain.get(), {"place", "ZZZZ", "BUY", "1", market, "--yes"}, "POST", "/api/orders/single",
       R"(HTTP error: HTTP 400 from {base}/api/orders/single: {"errorCode":"INSTRUMENT_NOT_FOUND","description":"Unknown symbol ZZZZ"})"},
      {down.get(), {"place", "AMD", "SELL", "3", market, "--yes"}, "POST", "/api/orders/single",
       "HTTP error: HTTP 503 from {base}/api/orders/single: order desk closed"},
      // A connection dropped before the answer: the order may have been taken, so it is never
      // sent again. (The text is the HTTP client's own.)
      {dropping.get(), {"place", "AMD", "BUY", "2", market, "--yes"}, "POST", "/api/orders/single", ""},
      {plain.get(), {"cancel", "9120001", "99999", "--yes"}, "DELETE", "/api/orders/cancel",
       R"(HTTP error: HTTP 400 from {base}/api/orders/cancel?accountId=9120001&orderChainId=99999: {"errorCode":"ORDER_NOT_FOUND","description":"No order chain 99999"})"},
      {plain.get(), {"close", "P-none", "ZZZZ", "--yes"}, "POST", "/api/positions/close",
       R"(HTTP error: HTTP 400 from {base}/api/positions/close: {"errorCode":"POSITION_NOT_FOUND","description":"No position P-none"})"},
      {plain.get(), {"instrument", "ZZZZ"}, "GET", "/api/instruments/info",
       R"(HTTP error: HTTP 404 from {base}/api/instruments/info?symbol=ZZZZ&timezoneOffset=-300&withExDividends=true: {"errorCode":"INSTRUMENT_NOT_FOUND","description":"Unknown symbol ZZZZ"})"},
      {plain.get(), {"locate-accept", "9999"}, "POST", "/api/shortlocate/accept",
       "HTTP error: Short locate accept failed: HTTP status 400 Bad Request for URL "
       "{base}/api/shortlocate/accept?accountId=9120001&shortLocateOrderId=9999"},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  // Configurations are written here one by one, before the threads start. `runs` keeps the order
  // of `cases`, so one index serves both the cases and the results below.
  for (const auto& c : cases) runs.emplace_back(run.write_config(c.sim->base_url()), c.args);
  const auto results = run_together(run, runs);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const ProcessResult& r = results[i];
    const std::string base = c.sim->base_url();
    const std::string lead = c.args.front() + " failed: ";
    EXPECT_EQ(r.exit_status, 1) << describe(c.args) << r.err;
    EXPECT_EQ(r.out, "") << describe(c.args);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test that
    // does not search the rest of the text.
    EXPECT_EQ(r.err.rfind(vellix_test::connecting_line(base), 0), 0u) << describe(c.args) << r.err;
    // The search starts at the second to last character to pass over the newline that ends the
    // text. For "a\nb\n", of size 4, it starts at 2, finds the newline at 1 and leaves "b\n". If
    // there is no earlier newline, npos + 1 wraps to 0 and the whole text is taken.
    const std::string last_line = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    if (c.failure.empty()) {
      EXPECT_TRUE(matches(last_line, lead + "HTTP error: [^\n]+\n")) << describe(c.args);
      // With the connection dropped there was no answer, so the message must not claim a server
      // status such as 503.
      EXPECT_EQ(last_line.find("HTTP 5"), std::string::npos) << last_line;
    } else {
      std::string failure = c.failure;
      // The 6 is the length of "{base}", and one occurrence is replaced. Every non-empty `failure`
      // must contain the placeholder: without it find gives npos and replace throws
      // std::out_of_range.
      failure.replace(failure.find("{base}"), 6, base);
      EXPECT_EQ(last_line, lead + failure + "\n") << describe(c.args);
    }
    // Counted after all runs have ended, so a repeated attempt by the client would be in the log
    // by now. This matters most for the dropped connection, where a second attempt could buy
    // twice.
    EXPECT_EQ(c.sim->requests(c.method, c.path).size(), 1u) << describe(c.args);
  }
  // The refused orders still had their pre-check, once each.
  EXPECT_EQ(down->requests("POST", "/api/prospectiveMetrics/orders/single").size(), 1u);
  // One pre-check also shows that a failed order does not start the whole sequence again.
  EXPECT_EQ(dropping->requests("POST", "/api/prospectiveMetrics/orders/single").size(), 1u);
}

// vellix-cli with a terminal as standard input (standard output and error to files), `typed`
// entered at once; the line discipline holds it until the confirmation reads it.
ProcessResult run_on_terminal(const fs::path& dir, const std::vector<std::string>& args, const std::string& typed) {
  ProcessResult result;
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return result;
  }
  // The child has only its end of the terminal.
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  const std::string out_path = (dir / "terminal-out.txt").string();
  const std::string err_path = (dir / "terminal-err.txt").string();
  std::vector<std::string> full = {VELLIX_CLI_PATH};
  full.insert(full.end(), args.begin(), args.end());
  vellix_test::SpawnOptions options;
  options.in = vellix_test::Stream::descriptor(slave);
  options.out = vellix_test::Stream::file(out_path);
  options.err = vellix_test::Stream::file(err_path);
  vellix_test::Process run = vellix_test::Process::spawn(full, options);
  ::close(slave);
  if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ADD_FAILURE() << "could not type on the terminal";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char echo[256];
  while (run.started() && !run.try_wait()) {
    if (std::chrono::steady_clock::now() > deadline) {
      run.kill();
      result.timed_out = true;
      break;
    }
    // The terminal's echo is read away so that it never fills up.
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 50) > 0 && ::read(master, echo, sizeof echo) <= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ::close(master);
  result.exit_status = run.wait().code;
  result.out = vellix_test::read_file(out_path);
  result.err = vellix_test::read_file(err_path);
  return result;
}

// The steps build on one simulator log that is never reset: first nothing at all, then a login
// without an order, then one order. Moving a step changes the counts expected after it.
TEST(CliTrading, NothingIsSentWithoutConfirmation) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kNoTicks);
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();

  // No terminal to ask on and no --yes: refused before connecting; the platform sees nothing.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"place", "AMD", "BUY", "1", "--type", "MARKET"},
           {"cancel", "9120001", "7730001"},
           {"close", "P-9120001-1001", "AAPL"}}) {
    ProcessResult r = run.cli_args(run.write_config(base), args);
    // Status 2 is for a command refused because it cannot ask; an answer of no on the terminal
    // gives 1 further down.
    EXPECT_EQ(r.exit_status, 2) << describe(args);
    EXPECT_EQ(r.out, "") << describe(args);
    EXPECT_THAT(r.err, HasSubstr(args.front() + " asks before sending")) << describe(args);
  }
  // The log is empty without any filter, so not even a login was made. This has to be checked
  // before the terminal runs, which do log in.
  EXPECT_TRUE(sim->requests().empty());

  // On a terminal the question is asked after connecting; only a yes sends.
  const std::vector<std::string> place = {"-c", run.write_config(base), "place", "AMD", "BUY", "1", "--type", "MARKET"};
  ProcessResult no = run_on_terminal(run.dir(), place, "n\n");
  EXPECT_FALSE(no.timed_out);
  EXPECT_EQ(no.exit_status, 1) << no.err;
  EXPECT_EQ(no.out, "");
  // "Nothing sent." follows the question on the same line: the newline typed by the user is echoed
  // by the terminal and never reaches the standard error file.
  EXPECT_THAT(no.err, EndsWith("  Time in force:    DAY\nSend? [y/N] Nothing sent.\n"));
  EXPECT_EQ(sim->requests("POST", "/api/prospectiveMetrics/orders/single").size(), 0u);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 0u);
  // One login in total: this run connected before asking, and the three refused commands did not
  // connect.
  EXPECT_EQ(sim->requests("POST", "/api/auth/login").size(), 1u);

  // Spaces around the answer and its capitals do not matter.
  ProcessResult yes = run_on_terminal(run.dir(), place, " Yes \n");
  EXPECT_FALSE(yes.timed_out);
  EXPECT_EQ(yes.exit_status, 0) << yes.err;
  // Getting the first number, 7740001, is further evidence that no order was taken in the steps
  // before.
  EXPECT_TRUE(matches(yes.out, R"(\{"orderId":7740001,.*\}\n)"));
  EXPECT_THAT(yes.err, HasSubstr("Send? [y/N] [order] payload: "));
  // The count was 0 after the "no", so the one order belongs to this run.
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 1u);
}

// These commands change nothing on the platform, so all cases share one simulator and one
// configuration and run at once.
TEST(CliTrading, SearchAndInstrumentPrintExactly) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kNoTicks);
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(sim->base_url());
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A lower-case "m" finds MSFT and AMD, so case is ignored. The search text with a space, & and =
  // uses characters that have a meaning in a query string, and finding nothing still counts as
  // success. A \x escape takes in every hex digit after it, so "\xA9" must not be followed
  // directly by a digit or a letter from a to f.
  const std::vector<Case> cases = {
      {{"search", "m"},
       "ID           Name       Type       Description\n"
       "----------------------------------------------------------\n"
       "1002         MSFT       STOCK      Microsoft Corporation\n"
       "1005         AMD        STOCK      Advanced Micro Devices, Inc.\n"},
      // Non-ASCII text passes through unchanged.
      {{"search", "nestl\xC3\xA9"},
       "ID           Name       Type       Description\n"
       "----------------------------------------------------------\n"
       "1006         NSRGY      STOCK      Nestl\xC3\xA9 S.A. ADR\n"},
      {{"search", "AT&T =x"}, "No matches.\n"},
      {{"instrument", "AAPL"},
       "id: 1001\n"
       "symbol: AAPL\n"
       "description: Apple Inc.\n"
       "type: STOCK\n"
       "subtype: COMMON\n"
       "currency: USD\n"
       "currencyPrecision: 2\n"
       "precision: 2\n"
       "pipsSize: 0.01\n"
       "quantityIncrement: 1.0\n"
       "quantityPrecision: 0\n"
       "priceIncrement: 0.01\n"
       "lotSize: 1.0\n"
       "multiplier: 1.0\n"
       "open: true\n"
       "tradingHours: 09:30-16:00 America/New_York\n"
       "additionalFields.exchange: NASDAQ\n"
       "additionalFields.sector: Technology\n"},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> runs;
  for (const auto& c : cases) runs.emplace_back(config, c.args);
  const auto results = run_together(run, runs);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(results[i].out, cases[i].out) << describe(cases[i].args);
    EXPECT_EQ(results[i].err, vellix_test::connecting_line(sim->base_url())) << describe(cases[i].args);
    EXPECT_EQ(results[i].exit_status, 0) << describe(cases[i].args);
  }
}

TEST(CliTrading, QuotesListenForTheSecondsAskedAndStopWhenThePushChannelCloses) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  // At one tick every 200 ms, two seconds leave room for about ten per symbol, far more than the
  // two lines demanded below.
  auto ticking = run.start_sim(R"({"push": {"quoteIntervalMs": 200}})");
  // Nothing but the subscription's own quote, not even a heartbeat: the push thread sits in
  // its read when the time is up.
  auto silent = run.start_sim(R"({"push": {"quoteIntervalMs": 0, "heartbeatSeconds": 0}})");
  // Closes the push channel some seconds after connecting has finished (about 5 s).
  auto closing = run.start_sim(R"({"push": {"quoteIntervalMs": 0, "frames": [{"close": true, "delayMs": 10000}]}})");
  ASSERT_TRUE(ticking->running());
  ASSERT_TRUE(silent->running());
  ASSERT_TRUE(closing->running());

  // Taken around all three runs; as they go side by side, the total is about that of the slowest
  // one.
  const auto started = std::chrono::steady_clock::now();
  const auto results = run_together(run, {{run.write_config(ticking->base_url()), {"quotes", "AAPL", "MSFT", "--seconds", "2"}},
                                          {run.write_config(silent->base_url()), {"quotes", "AAPL", "--seconds", "2"}},
                                          {run.write_config(closing->base_url()), {"quotes", "AAPL", "--seconds", "45"}}});
  const auto took = std::chrono::steady_clock::now() - started;

  const ProcessResult& t = results[0];
  EXPECT_EQ(t.exit_status, 0) << t.err;
  EXPECT_EQ(t.err, vellix_test::connecting_line(ticking->base_url()) + "Subscribed to AAPL, MSFT; listening for 2 s...\n");
  // Only the subscribed symbols, several updates each.
  const std::regex line(R"((AAPL|MSFT) bid=[0-9.]+ ask=[0-9.]+ last=([0-9.]+|\?) time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  std::istringstream lines(t.out);
  int aapl = 0;
  int msft = 0;
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(l, m, line)) << l;
    // After a failed match `m` is empty, and this test keeps such a line from being counted as
    // MSFT. After a match it has three entries: the line, the symbol and the last price.
    if (m.size() > 1) (m[1] == "AAPL" ? aapl : msft)++;
  }
  // The subscription itself brings one quote, so a second line shows that later ticks arrive as
  // well.
  EXPECT_GE(aapl, 2) << t.out;
  EXPECT_GE(msft, 2) << t.out;

  const ProcessResult& s = results[1];
  EXPECT_EQ(s.exit_status, 0) << s.err;
  EXPECT_EQ(s.err, vellix_test::connecting_line(silent->base_url()) + "Subscribed to AAPL; listening for 2 s...\n");
  // The whole output is a single line, as this simulator sends neither ticks nor heartbeats. The
  // run must still end by itself with status 0 when its two seconds are over.
  EXPECT_TRUE(matches(s.out, "AAPL bid=181.24 ask=181.26 last=181.25 time=" + kTime + "\n"));

  const ProcessResult& c = results[2];
  EXPECT_EQ(c.exit_status, 1) << c.err;
  // The channel closes before the 45 seconds are over; the command reports that and exits with 1
  // instead of waiting in silence.
  EXPECT_EQ(c.err, vellix_test::connecting_line(closing->base_url()) +
                       "Subscribed to AAPL; listening for 45 s...\n[ws] disconnected\n");
  EXPECT_TRUE(matches(c.out, "AAPL bid=181.24 ask=181.26 last=181.25 time=" + kTime + "\n"));

  // A generous bound, not a measurement: a push thread that held the exit, or a closing run
  // that listened to its end (50 s), would overstep it.
  EXPECT_LT(took, std::chrono::seconds(40));
}

// Locate numbers are given out in sequence, so the two requests run one after the other: TSLA must
// get 5501 and GME 5502 for the answers to name the right ones.
TEST(CliTrading, ShortLocateRequestedThenAcceptedOrDeclined) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kNoTicks);
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  const std::string config = run.write_config(base);

  // The request is pending, then quoted 1.5 s later.
  ProcessResult tsla = run.cli_args(config, {"locate", "TSLA", "100", "--seconds", "5"});
  EXPECT_EQ(tsla.exit_status, 0) << tsla.err;
  EXPECT_EQ(tsla.err, vellix_test::connecting_line(base) + "Short locate requested: 100 TSLA; listening for 5 s...\n");
  // The same locate is printed once per state. The pending line has no offer yet; the quoted one
  // adds it, with a total of 100 x 0.02 = 2.0. Listening for 5 s leaves enough time for the quote.
  EXPECT_TRUE(matches(tsla.out, "locate 5501 TSLA Pending requested=100 destination=HTB-DESK created=" + kTime +
                                     "\nlocate 5501 TSLA Quoted requested=100 destination=HTB-DESK created=" + kTime +
                                     " offered=100 rate=0.02 total=2.0 expires=" + kTime + "\n"));
  ProcessResult gme = run.cli_args(config, {"locate", "GME", "50", "--seconds", "5"});
  EXPECT_EQ(gme.exit_status, 0) << gme.err;
  EXPECT_THAT(gme.out, HasSubstr("locate 5502 GME Quoted requested=50"));

  // The answers, each in a later run; both stop listening once the locate is settled.
  const auto answers = run_together(run, {{config, {"locate-accept", "5501", "--seconds", "30"}},
                                          {config, {"locate-decline", "5502", "--seconds", "30"}}});
  EXPECT_EQ(answers[0].exit_status, 0) << answers[0].err;
  EXPECT_EQ(answers[0].err, vellix_test::connecting_line(base) + "Accept sent for short locate 5501; listening for 30 s...\n");
  // A single line, so the earlier states are not repeated to a run that connects later. The
  // accepted locate keeps the terms of its offer, while the declined one below is printed without
  // them.
  EXPECT_TRUE(matches(answers[0].out, "locate 5501 TSLA Accepted requested=100 destination=HTB-DESK created=" + kTime +
                                           " offered=100 rate=0.02 total=2.0 expires=" + kTime + "\n"));
  EXPECT_EQ(answers[1].exit_status, 0) << answers[1].err;
  EXPECT_EQ(answers[1].err, vellix_test::connecting_line(base) + "Decline sent for short locate 5502; listening for 30 s...\n");
  EXPECT_TRUE(matches(answers[1].out, "locate 5502 GME Declined requested=50 destination=HTB-DESK created=" + kTime + "\n"));

  std::vector<std::string> sent;
  // The login is a POST too, so the log is narrowed by path. The target is what gets stored,
  // because it includes the query with the parameters to be checked.
  for (const auto& r : sim->requests("POST")) {
    if (r.path().starts_with("/api/shortlocate/")) sent.push_back(r.target);
  }
  // Fatal, because the sort below starts at the third element and needs it to exist.
  ASSERT_EQ(sent.size(), 4u);
  // The two answers went out at the same time, in either order.
  std::sort(sent.begin() + 2, sent.end());
  // The first two keep the order in which they were sent. Sorting puts accept before decline, as
  // "a" comes before "d". The two answers name the locate differently: shortLocateOrderId when
  // accepting, locateId when declining.
  EXPECT_EQ(sent, (std::vector<std::string>{"/api/shortlocate/issue?accountId=9120001&symbol=TSLA&quantity=100",
                                            "/api/shortlocate/issue?accountId=9120001&symbol=GME&quantity=50",
                                            "/api/shortlocate/accept?accountId=9120001&shortLocateOrderId=5501",
                                            "/api/shortlocate/decline?accountId=9120001&locateId=5502"}));
}

}  // namespace
