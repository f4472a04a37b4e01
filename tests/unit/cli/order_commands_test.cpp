// place, cancel and close against a fake broker: what is shown before sending, which answers
// send, what reaches the broker, and how a refusal or a failure ends.
#include "order_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app.hpp"
#include "unit/cli/fake_broker.hpp"

namespace vellix_cli {
namespace {

using fake::FakeScript;
using vellix_core::Error;

// What sell_limit() must look like for account ACC1. The position effect and instrument id are
// unset there, so they have no lines, whereas a missing price would be shown as "none".
const std::string kOrderSummary =
    "Order to send:\n"
    "  Account:          ACC1\n"
    "  Symbol:           AAPL\n"
    "  Side:             SELL\n"
    "  Quantity:         2.5\n"
    "  Type:             LIMIT\n"
    "  Price:            189.25\n"
    "  Time in force:    DAY\n";
// The same order as FakeHandle records it; the two trailing "none" are the position effect and the
// instrument id.
const std::string kPlaceCall = "place_order AAPL SELL 2.5 LIMIT 189.25 DAY none none";

// Order type and time in force are left alone, so the LIMIT and DAY expected above also pin the
// defaults of PlaceArgs.
PlaceArgs sell_limit() {
  PlaceArgs args;
  args.symbol = "AAPL";
  args.side = "SELL";
  args.quantity = 2.5;
  args.price = 189.25;
  return args;
}

// Everything a test can observe of one command: its status, both output texts, the calls that
// reached the broker and how often the user was asked.
struct OrderRun {
  ExitStatus status;
  std::string out;
  std::string err;
  std::vector<std::string> calls;
  int questions = 0;
};

// Runs `command` through the same dispatch as the program, answering `answer` when asked.
OrderRun run(const Cli& cli, std::optional<std::string> answer, const std::shared_ptr<FakeScript>& script,
        const std::string& account = "ACC1") {
  OrderRun r;
  Confirmation confirmation;
  confirmation.yes = cli.yes;
  // Captures `r` by reference, which holds because run_command finishes before `r` is returned.
  // Each question gets the same answer, and nullopt stands for end of input.
  confirmation.read_answer = [&r, answer] {
    ++r.questions;
    return answer;
  };
  StringOutput out;
  StringOutput err;
  r.status = run_command(cli, fake::fake_session(script, account), confirmation, out, err);
  r.out = out.text();
  r.err = err.text();
  // The fake streamer would add "start" to this list, so the exact comparisons in the tests also
  // show that these commands do not start the stream.
  r.calls = script->recorded();
  return r;
}

Cli place_cli(PlaceArgs args, bool yes = false) {
  Cli cli;
  cli.command = Command::place;
  cli.args = std::move(args);
  cli.yes = yes;
  return cli;
}

// Covers the whole path from typed answer to broker call, so a change in how answers are parsed
// shows up as an order sent or withheld.
TEST(OrderCommands, OnlyYesSends) {
  struct Case {
    std::optional<std::string> answer;
    bool sends;
  };
  // The answer is trimmed and compared without regard to case, so " yes \r" sends. It must match
  // as a whole: "yes please" and "yy" do not.
  const std::vector<Case> cases = {
      {"y", true},     {"Y", true},      {"yes", true},    {"YeS", true},
      {" yes \r", true}, {"n", false},   {"no", false},    {"", false},
      {"yes please", false}, {"yy", false}, {"ja", false}, {std::nullopt, false},
  };
  for (const auto& c : cases) {
    const std::string label = c.answer ? "'" + *c.answer + "'" : "end of input";
    // A new script for each case, so that an order sent by an earlier one cannot show up in
    // `calls`.
    auto script = std::make_shared<FakeScript>();
    OrderRun r = run(place_cli(sell_limit()), c.answer, script);
    // An unrecognised answer counts as no; the question is not asked again.
    EXPECT_EQ(r.questions, 1) << label;
    if (c.sends) {
      EXPECT_EQ(r.status, ExitStatus::success) << label;
      EXPECT_EQ(r.calls, std::vector<std::string>{kPlaceCall}) << label;
      // Only the broker's answer goes to standard output, with a line end added. The summary and
      // the prompt go to the error output, so the result can be piped on its own.
      EXPECT_EQ(r.out, "{\"status\":\"accepted\"}\n") << label;
      EXPECT_EQ(r.err, kOrderSummary + "Send? [y/N] ") << label;
    } else {
      // Declining is reported as a failure, so a calling script can tell it from an order that was
      // sent.
      EXPECT_EQ(r.status, ExitStatus::failure) << label;
      EXPECT_TRUE(r.calls.empty()) << label;
      EXPECT_EQ(r.out, "") << label;
      // At end of input the prompt's line is ended for the user.
      EXPECT_EQ(r.err, kOrderSummary + "Send? [y/N] " + (c.answer ? "" : "\n") + "Nothing sent.\n")
          << label;
    }
  }
}

TEST(OrderCommands, YesSkipsTheQuestionButStillShowsTheOrder) {
  PlaceArgs args;
  args.symbol = "MSFT";
  args.side = "BUY";
  args.quantity = 100;
  args.order_type = "MARKET";
  args.time_in_force = "GTC";
  args.position_effect = "CLOSING";
  args.instrument_id = "12345";
  auto script = std::make_shared<FakeScript>();
  // Ends in a line break, unlike the default answer, to exercise the other branch of how the
  // answer is printed.
  script->answer = "Order 7 submitted\n";
  // No current account known: the summary says so rather than guessing.
  OrderRun r = run(place_cli(args, true), std::nullopt, script, "");
  // With nullopt as the answer a question would end in "Nothing sent.", so the success below also
  // depends on none being asked.
  EXPECT_EQ(r.questions, 0);
  EXPECT_EQ(r.status, ExitStatus::success);
  // The unset price of a market order reaches the broker as nullopt, not as zero. The quotes come
  // from show(), which marks the optional values that are present.
  EXPECT_EQ(r.calls,
            std::vector<std::string>{"place_order MSFT BUY 100 MARKET none GTC \"CLOSING\" \"12345\""});
  EXPECT_EQ(r.err,
            "Order to send:\n"
            "  Account:          ?\n"
            "  Symbol:           MSFT\n"
            "  Side:             BUY\n"
            "  Quantity:         100\n"
            "  Type:             MARKET\n"
            "  Price:            none\n"
            "  Time in force:    GTC\n"
            "  Position effect:  CLOSING\n"
            "  Instrument id:    12345\n");
  // The answer's own line end is not doubled.
  EXPECT_EQ(r.out, "Order 7 submitted\n");
}

TEST(OrderCommands, CancelAndCloseShowWhatTheySend) {
  Cli cancel;
  cancel.command = Command::cancel;
  // The account differs from the session's ACC1 on purpose: both the summary and the call must use
  // the one given in the arguments.
  cancel.args = CancelArgs{"ACC2", "chain-9"};
  auto script = std::make_shared<FakeScript>();
  OrderRun r = run(cancel, "y", script);
  EXPECT_EQ(r.status, ExitStatus::success);
  EXPECT_EQ(r.calls, std::vector<std::string>{"cancel_order ACC2 chain-9"});
  EXPECT_EQ(r.err,
            "Cancel to send:\n"
            "  Account:          ACC2\n"
            "  Order chain:      chain-9\n"
            "Send? [y/N] ");

  Cli close;
  close.command = Command::close;
  close.args = CloseArgs{"POS-1", "AAPL"};
  // Replaced so that the cancel recorded above does not count against the close, which must reach
  // the broker with no call at all.
  script = std::make_shared<FakeScript>();
  r = run(close, "n", script);
  EXPECT_EQ(r.status, ExitStatus::failure);
  EXPECT_TRUE(r.calls.empty());
  // CloseArgs carries no account, so the one shown here is the session's current account.
  EXPECT_EQ(r.err,
            "Position close to send:\n"
            "  Account:          ACC1\n"
            "  Position code:    POS-1\n"
            "  Symbol:           AAPL\n"
            "Send? [y/N] Nothing sent.\n");
}

TEST(OrderCommands, BrokerFailureIsOneLineNamingTheCommand) {
  struct Case {
    Command command;
    CommandArgs args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {Command::place, sell_limit(), "place failed: HTTP error: HTTP 422 from https://x/api/orders/single: no"},
      {Command::cancel, CancelArgs{"A", "1"}, "cancel failed: HTTP error: HTTP 422 from https://x/api/orders/single: no"},
      {Command::close, CloseArgs{"P", "S"}, "close failed: HTTP error: HTTP 422 from https://x/api/orders/single: no"},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<FakeScript>();
    // Error::http supplies the "HTTP error: " prefix, and the command puts its own name in front
    // of that.
    script->fail_with = Error::http("HTTP 422 from https://x/api/orders/single: no");
    Cli cli;
    cli.command = c.command;
    cli.args = c.args;
    // Skips the question, so the broker is reached and its error is what ends the command.
    cli.yes = true;
    OrderRun r = run(cli, std::nullopt, script);
    EXPECT_EQ(r.status, ExitStatus::failure) << c.line;
    EXPECT_EQ(r.out, "") << c.line;
    // The leading line break requires the failure to stand on a line of its own after the summary.
    EXPECT_TRUE(r.err.ends_with("\n" + c.line + "\n")) << r.err;
    EXPECT_EQ(r.err.find("Send?"), std::string::npos) << r.err;
  }
}

// A refusal needs three things together: a command that sends, no --yes, and no terminal. Changing
// any one of them lets the command go ahead, as the last four cases show.
TEST(OrderCommands, WithoutTerminalOnlyYesMayAsk) {
  struct Case {
    Command command;
    bool yes;
    bool terminal;
    bool refused;
  };
  const std::vector<Case> cases = {
      {Command::place, false, false, true},   {Command::cancel, false, false, true},
      {Command::close, false, false, true},   {Command::place, true, false, false},
      {Command::place, false, true, false},   {Command::quotes, false, false, false},
      {Command::status, false, false, false},
  };
  for (const auto& c : cases) {
    Cli cli;
    cli.command = c.command;
    cli.yes = c.yes;
    // Takes the terminal state as an argument, so the test does not depend on how it was started.
    auto refusal = unconfirmable(cli, c.terminal);
    EXPECT_EQ(refusal.has_value(), c.refused) << command_name(c.command);
    if (refusal) {
      EXPECT_EQ(*refusal, std::string(command_name(c.command)) +
                              " asks before sending, and standard input is not a terminal: "
                              "add --yes to send without asking");
    }
  }
}

}  // namespace
}  // namespace vellix_cli
