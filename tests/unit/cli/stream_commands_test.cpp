// quotes and the short-locate commands against a fake broker: the stream starts before the
// request, events are folded into the state before printing, and listening ends on time, at
// a final locate status, or when the stream closes.
#include "stream_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "unit/cli/fake_broker.hpp"
#include "support/state_fixtures.hpp"

namespace vellix_cli {
namespace {

namespace event = vellix_core::broker::event;
using fake::FakeScript;
using vellix_core::Error;
using vellix_core::state::testing_support::quote;
using vellix_core::types::ShortLocateQuote;
using vellix_core::types::ShortLocateRequest;
using vellix_core::types::ShortLocateStatus;
using namespace std::chrono_literals;

// What one command run left behind. Quote and locate lines go to out, while progress, disconnects
// and failures go to err, so tests compare the two separately. The duration lets a test tell which
// condition ended the listening.
struct StreamRun {
  ExitStatus status;
  std::string out;
  std::string err;
  std::vector<std::string> calls;
  std::chrono::steady_clock::duration took;
};

// Hands the command a session built on the script, then gathers its results. The clock stops as
// soon as the command returns, so the wait for the stream thread further down does not count
// towards took.
template <typename Command>
StreamRun run(const std::shared_ptr<FakeScript>& script, Command command) {
  StringOutput out;
  StringOutput err;
  const auto started = std::chrono::steady_clock::now();
  StreamRun r;
  r.status = command(fake::fake_session(script), out, err);
  r.took = std::chrono::steady_clock::now() - started;
  r.out = out.text();
  r.err = err.text();
  r.calls = script->recorded();
  // The stream thread ends once the command let go of the receiver.
  if (script->thread_started) {
    // A future can be taken from thread_done once, so a script serves a single run and tests that
    // run twice make a new one. The 5 s limit turns a stream thread that never ends into a failed
    // check instead of a hang.
    EXPECT_EQ(script->thread_done.get_future().wait_for(5s), std::future_status::ready);
  }
  return r;
}

// Symbol, destination and quantity are fixed, which is why the expected lines share "GME",
// "requested=500 destination=DESK". Tests vary the id, the status and the optional offer.
ShortLocateRequest locate(const char* id, ShortLocateStatus status,
                          std::optional<ShortLocateQuote> offer = std::nullopt) {
  ShortLocateRequest r;
  r.id = id;
  r.symbol = "GME";
  r.destination = "DESK";
  r.requested_quantity = 500;
  r.status = status;
  r.quote = offer;
  return r;
}

// Works on its own copy of the quote and returns it with the flag set, so it can wrap a quote(...)
// call inside an event list.
vellix_core::types::PriceQuote delayed(vellix_core::types::PriceQuote q) {
  q.delayed = true;
  return q;
}

// Each price line shows the merged quote, not the bare event. The second AAPL event carries a bid
// alone, so 189.4 replaces 189.5 while ask, last and time stay from the first. Fields not yet
// received for MSFT print as "?". The heartbeat and the positions event produce no line.
TEST(QuotesCommand, PartialUpdatesPrintWithWhatWasKnown) {
  auto script = std::make_shared<FakeScript>();
  script->events = {
      event::PriceUpdate{quote("AAPL", 189.5, 189.52, 189.51, 1772461815250)},
      event::Heartbeat{},
      event::PriceUpdate{quote("AAPL", 189.4, std::nullopt, std::nullopt)},
      event::Positions{"ACC1", {}},
      event::PriceUpdate{quote("MSFT", std::nullopt, std::nullopt, 410.0)},
      event::PriceUpdate{delayed(quote("MSFT", 409.5, std::nullopt, std::nullopt))},
  };
  // The 5 s are an upper limit that this run should not reach: the script ends the stream after
  // its last event. That is why the duration must stay under 3 s and the result is a failure.
  QuotesArgs args{{"AAPL", "MSFT"}, ListenArgs{5}};
  StreamRun r = run(script, [&](auto session, Output& out, Output& err) {
    return quotes_command(args, std::move(session), out, err);
  });
  // The order matters: the stream has to be running before the subscription is sent, otherwise
  // updates that follow at once could be missed.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"start", "subscribe_quotes AAPL,MSFT"}));
  // The time 1772461815250 is in milliseconds since the Unix epoch. It prints in UTC as 14:30:15,
  // and the remaining 250 ms are dropped.
  EXPECT_EQ(r.out,
            "AAPL bid=189.5 ask=189.52 last=189.51 time=2026-03-02T14:30:15Z\n"
            "AAPL bid=189.4 ask=189.52 last=189.51 time=2026-03-02T14:30:15Z\n"
            "MSFT bid=? ask=? last=410.0 time=?\n"
            "MSFT bid=409.5 ask=? last=410.0 time=? delayed\n");
  // The stream closed before the time was up: what was asked for was not delivered.
  EXPECT_EQ(r.err, "Subscribed to AAPL, MSFT; listening for 5 s...\n[ws] disconnected\n");
  EXPECT_EQ(r.status, ExitStatus::failure);
  EXPECT_LT(r.took, 3s);
}

// Here the time limit is the normal end, so the result is success and no disconnect line appears
// in err.
TEST(QuotesCommand, ListensUntilTheDeadline) {
  auto script = std::make_shared<FakeScript>();
  script->events = {event::PriceUpdate{quote("AAPL", 1.0, 2.0, 1.5)}};
  // Heartbeats keep the stream open after the scripted event, which leaves the deadline as the
  // thing that ends the run.
  script->then = FakeScript::Then::heartbeat;
  QuotesArgs args{{"AAPL"}, ListenArgs{1}};
  StreamRun r = run(script, [&](auto session, Output& out, Output& err) {
    return quotes_command(args, std::move(session), out, err);
  });
  EXPECT_EQ(r.status, ExitStatus::success);
  EXPECT_EQ(r.out, "AAPL bid=1.0 ask=2.0 last=1.5 time=?\n");
  EXPECT_EQ(r.err, "Subscribed to AAPL; listening for 1 s...\n");
  // The lower bound proves that the command did not stop after the one event; the upper bound
  // leaves room for a slow machine.
  EXPECT_GE(r.took, 1s);
  EXPECT_LT(r.took, 3s);

  // Zero seconds: subscribe, then stop at once.
  script = std::make_shared<FakeScript>();
  script->then = FakeScript::Then::heartbeat;
  args.listen.seconds = 0;
  r = run(script, [&](auto session, Output& out, Output& err) {
    return quotes_command(args, std::move(session), out, err);
  });
  EXPECT_EQ(r.status, ExitStatus::success);
  // The time limit applies to listening, not to the request, so the subscription is still sent
  // with zero seconds.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"start", "subscribe_quotes AAPL"}));
  EXPECT_LT(r.took, 1s);
}

// The same locate prints twice, once for each update. The part from "offered=" on appears when the
// update carries an offer, so the Pending line ends at the destination. The list of destinations
// prints nothing. The disconnect line in err shows that neither Pending nor Quoted ended the
// listening.
TEST(LocateCommands, PrintTheUpdatesAsTheyNowStand) {
  auto script = std::make_shared<FakeScript>();
  // The expiry comes first in the object but last in the printed line. The numbers belong
  // together: 400 at a rate of 0.05 makes the total of 20.0.
  const ShortLocateQuote offer{"2026-03-02T15:00:00Z", 400, 0.05, 20.0};
  script->events = {
      event::ShortLocateDestinations{{"DESK"}},
      event::ShortLocateUpdate{locate("SL-1", ShortLocateStatus::Pending)},
      event::ShortLocateUpdate{locate("SL-1", ShortLocateStatus::Quoted, offer)},
  };
  LocateArgs args{"GME", 500, ListenArgs{5}};
  StreamRun r = run(script, [&](auto session, Output& out, Output& err) {
    return locate_command(args, std::move(session), out, err);
  });
  EXPECT_EQ(r.calls, (std::vector<std::string>{"start", "request_short_locate GME 500"}));
  EXPECT_EQ(r.out,
            "locate SL-1 GME Pending requested=500 destination=DESK\n"
            "locate SL-1 GME Quoted requested=500 destination=DESK offered=400 rate=0.05 "
            "total=20.0 expires=2026-03-02T15:00:00Z\n");
  EXPECT_EQ(r.err, "Short locate requested: 500 GME; listening for 5 s...\n[ws] disconnected\n");
}

// Accept and decline share one function, so both go through the same script. The first event is an
// Expired status for SL-2: it is printed like the others, but it must not end the wait for SL-1.
TEST(LocateCommands, AnswerStopsListeningAtTheLocatesFinalStatus) {
  struct Case {
    Command command;
    std::string call;
    std::string sent_line;
    ShortLocateStatus final_status;
  };
  const std::vector<Case> cases = {
      {Command::locate_accept, "accept_short_locate SL-1", "Accept sent for short locate SL-1",
       ShortLocateStatus::Accepted},
      {Command::locate_decline, "decline_short_locate SL-1", "Decline sent for short locate SL-1",
       ShortLocateStatus::Declined},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<FakeScript>();
    script->events = {
        event::ShortLocateUpdate{locate("SL-2", ShortLocateStatus::Expired)},
        event::ShortLocateUpdate{locate("SL-1", ShortLocateStatus::Quoted)},
        event::ShortLocateUpdate{locate("SL-1", c.final_status)},
    };
    // Heartbeats after the final status: only the status may end listening early.
    script->then = FakeScript::Then::heartbeat;
    // With a 10 s limit, finishing in under 3 s can't be the deadline, so the early end has to
    // come from the status of SL-1.
    LocateIdArgs args{"SL-1", ListenArgs{10}};
    StreamRun r = run(script, [&](auto session, Output& out, Output& err) {
      return locate_answer_command(c.command, args, std::move(session), out, err);
    });
    EXPECT_EQ(r.status, ExitStatus::success) << c.call;
    EXPECT_EQ(r.calls, (std::vector<std::string>{"start", c.call}));
    EXPECT_EQ(r.out, std::string("locate SL-2 GME Expired requested=500 destination=DESK\n") +
                         "locate SL-1 GME Quoted requested=500 destination=DESK\n" +
                         "locate SL-1 GME " + vellix_core::types::to_string(c.final_status) +
                         " requested=500 destination=DESK\n");
    // No disconnect line follows, because the command ended the listening itself while the stream
    // was still open.
    EXPECT_EQ(r.err, c.sent_line + "; listening for 10 s...\n");
    EXPECT_LT(r.took, 3s);
  }
}

// Each command runs through two failures, a refused request and a stream that cannot start. Both
// must leave a single line in err that begins with the command's name as typed, so the two locate
// answers need different names although they share a function.
TEST(StreamCommands, FailuresAreOneLineNamingTheCommand) {
  using Runner = std::function<ExitStatus(vellix_core::broker::BrokerSession, Output&, Output&)>;
  // The std::function type lets lambdas around different commands sit in one table. A session is
  // handed over by value and moved on into the command, which then owns it.
  struct Case {
    std::string name;
    Runner command;
  };
  // The listening options are left at their defaults, since these runs have to fail before any
  // listening begins; the expected err has no "listening for" text.
  const std::vector<Case> cases = {
      {"quotes",
       [](auto s, Output& o, Output& e) {
         return quotes_command(QuotesArgs{{"AAPL"}, {}}, std::move(s), o, e);
       }},
      {"locate",
       [](auto s, Output& o, Output& e) {
         return locate_command(LocateArgs{"GME", 1, {}}, std::move(s), o, e);
       }},
      {"locate-accept",
       [](auto s, Output& o, Output& e) {
         return locate_answer_command(Command::locate_accept, LocateIdArgs{"X", {}}, std::move(s),
                                      o, e);
       }},
      {"locate-decline",
       [](auto s, Output& o, Output& e) {
         return locate_answer_command(Command::locate_decline, LocateIdArgs{"X", {}}, std::move(s),
                                      o, e);
       }},
  };
  for (const auto& c : cases) {
    // The broker refuses the request: the stream that was started is let go.
    auto script = std::make_shared<FakeScript>();
    script->fail_with = Error::http("Short locate not supported");
    // Heartbeats would keep the stream going, so the wait in run() succeeds when the failing
    // command really lets go of the receiver.
    script->then = FakeScript::Then::heartbeat;
    StreamRun r = run(script, c.command);
    EXPECT_EQ(r.status, ExitStatus::failure) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.name + " failed: HTTP error: Short locate not supported\n");

    // The stream cannot start: no request is made.
    script = std::make_shared<FakeScript>();
    // The list of calls must be completely empty here, without even the "start" entry that the
    // successful runs record first.
    script->start_error = Error::websocket("upgrade refused");
    r = run(script, c.command);
    EXPECT_EQ(r.status, ExitStatus::failure) << c.name;
    EXPECT_TRUE(r.calls.empty()) << c.name;
    EXPECT_EQ(r.err, c.name + " failed: WebSocket error: upgrade refused\n");
  }
}

// Calls the command directly because run() supplies its own StringOutput, and this test needs an
// output that is closed. It therefore repeats the timing and the wait for the stream thread
// itself.
TEST(StreamCommands, ClosedStandardOutputStopsListeningAtOnce) {
  auto script = std::make_shared<FakeScript>();
  script->events = {event::PriceUpdate{quote("AAPL", 1.0, 2.0, 1.5)}};
  script->then = FakeScript::Then::heartbeat;
  fake::ClosedOutput out;
  StringOutput err;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(quotes_command(QuotesArgs{{"AAPL"}, ListenArgs{10}}, fake::fake_session(script), out,
                           err),
            ExitStatus::failure);
  // The listening time is 10 s and the heartbeats never stop, so returning within 5 s shows that
  // the failed write ended the run.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(script->thread_done.get_future().wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace vellix_cli
