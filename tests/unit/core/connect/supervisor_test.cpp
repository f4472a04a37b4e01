// The supervisor with stand-in sessions and a clock of its own: a lost stream brings the
// backoff's attempts until one holds, the fresh snapshot and the gap's summary; calls made
// while down are refused at once and reach no session; the failures that must not be retried
// and DXtrade's re-login bound stop it with a line.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <thread>

#include "connect/supervisor.hpp"
#include "support/state_fixtures.hpp"

namespace vellix_core::reconnect {
namespace {

namespace ev = broker::event;
namespace ts = state::testing_support;
using std::chrono::milliseconds;

class FakeHandle : public broker::BrokerHandle {
 public:
  int orders = 0;
  int disconnects = 0;
  std::vector<std::vector<std::string>> subscriptions;

  Result<std::string> place_order(const std::string&, const std::string&, double, const std::string&,
                                  std::optional<double>, const std::string&, const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    ++orders;
    return std::string("sent");
  }
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket&) override {
    ++orders;
    return broker::OrderAnswer{};
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    ++orders;
    return std::string("cancelled");
  }
  Result<std::string> close_position(const std::string&, const std::string&) override {
    ++orders;
    return std::string("closed");
  }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string&) override { return types::Instrument{}; }
  Result<void> switch_account(const std::string&) override { return ok(); }
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
    subscriptions.push_back(symbols);
    return ok();
  }
  std::string broker_name() const override { return "fake"; }
  void disconnect() override { ++disconnects; }
};

class FakeStreamer : public broker::BrokerStreamer {
 public:
  explicit FakeStreamer(Receiver<broker::BrokerEvent> events) : events_(std::move(events)) {}
  Result<broker::EventStream> start_streaming() && override {
    return broker::EventStream{std::move(events_), {}};
  }

 private:
  Receiver<broker::BrokerEvent> events_;
};

// A session whose stream the test feeds through `feed`, and ends by dropping it.
struct StandIn {
  std::shared_ptr<FakeHandle> handle = std::make_shared<FakeHandle>();
  std::optional<Sender<broker::BrokerEvent>> feed;

  broker::BrokerSession session(std::vector<types::Position> positions) {
    auto [tx, rx] = make_channel<broker::BrokerEvent>();
    feed.emplace(std::move(tx));
    broker::BrokerSession s;
    s.state.apply(ts::accounts({"ACC1"}, "ACC1"));
    s.state.apply(ev::Positions{"ACC1", std::move(positions)});
    s.handle = handle;
    s.streamer = std::make_unique<FakeStreamer>(std::move(rx));
    return s;
  }
};

types::Position held(const std::string& symbol, double quantity) {
  auto p = ts::position(symbol);
  p.quantity = quantity;
  return p;
}

// The clock moves only by the supervisor's waits, which return at once.
struct Timing {
  std::mutex mutex;
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> waits;

  void apply(SupervisorOptions& options) {
    options.now = [this] {
      std::lock_guard lock(mutex);
      return now;
    };
    options.wait = [this](milliseconds delay) {
      std::lock_guard lock(mutex);
      waits.push_back(delay);
      now += delay;
    };
    options.jitter = [] { return 0.5; };
  }
  std::vector<milliseconds> taken() {
    std::lock_guard lock(mutex);
    return waits;
  }
};

// Stops the supervisor and waits for its thread to end before the test's locals go: the thread
// reads them through the options (the supervisor itself lets a thread that hangs go).
struct StopAndWait {
  Supervisor& supervisor;
  ~StopAndWait() {
    supervisor.stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!supervisor.finished() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

broker::BrokerEvent next(Receiver<broker::BrokerEvent>& events) {
  broker::BrokerEvent out;
  const auto status = events.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(5), out);
  EXPECT_EQ(status, RecvStatus::Ok);
  return out;
}

template <typename T>
T next_as(Receiver<broker::BrokerEvent>& events) {
  auto got = next(events);
  EXPECT_TRUE(std::holds_alternative<T>(got)) << "event index " << got.index();
  return std::holds_alternative<T>(got) ? std::get<T>(got) : T{};
}

TEST(Supervisor, ReconnectsWithBackoffAndReportsTheGap) {
  StandIn first;
  StandIn second;
  Timing timing;
  std::deque<Result<broker::BrokerSession>> answers;
  answers.emplace_back(Error::io("connection refused", Error::Cause::unreachable));
  answers.emplace_back(second.session({held("AAPL", 100)}));
  std::optional<Error> refused_while_down;
  Supervisor* supervisor_ptr = nullptr;
  SupervisorOptions options;
  options.connect = [&]() -> Result<broker::BrokerSession> {
    // Down: the stable handle refuses at once, and nothing reaches either session.
    auto placed = supervisor_ptr->handle()->place_ticket(types::OrderTicket{});
    if (!placed) refused_while_down = placed.error();
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  };
  timing.apply(options);
  Supervisor supervisor(first.session({}), options);
  StopAndWait stop_at_end{supervisor};
  supervisor_ptr = &supervisor;
  auto events = supervisor.start();
  ASSERT_TRUE(events);
  ASSERT_TRUE(supervisor.handle()->subscribe_quotes({"AAPL", "MSFT"}));
  ASSERT_TRUE(supervisor.handle()->place_ticket(types::OrderTicket{}));
  EXPECT_EQ(first.handle->orders, 1);

  ASSERT_TRUE(first.feed->send(ev::Heartbeat{}));
  EXPECT_TRUE(std::holds_alternative<ev::Heartbeat>(next(*events)));
  first.feed.reset();

  auto lost = next_as<ev::Reconnecting>(*events);
  EXPECT_EQ(lost.attempt, 1);
  EXPECT_EQ(lost.next_attempt_ms, 1000);
  EXPECT_EQ(lost.reason, "the broker's event stream ended");
  auto failed = next_as<ev::Reconnecting>(*events);
  EXPECT_EQ(failed.attempt, 2);
  EXPECT_EQ(failed.next_attempt_ms, 2000);
  EXPECT_EQ(failed.reason, "IO error: connection refused");

  // The snapshot first, so a consumer's state is the fresh one, then the summary.
  EXPECT_TRUE(std::holds_alternative<ev::Accounts>(next(*events)));
  auto positions = next_as<ev::Positions>(*events);
  EXPECT_EQ(positions.positions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::Orders>(next(*events)));
  auto reconciled = next_as<ev::Reconciled>(*events);
  EXPECT_EQ(reconciled.gap_ms, 3000);
  EXPECT_EQ(reconciled.changes, std::vector<std::string>{"position AAPL 0 → 100"});
  EXPECT_EQ(reconciled.summary, "While disconnected (3 s): position AAPL 0 → 100");

  EXPECT_EQ(timing.taken(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
  ASSERT_TRUE(refused_while_down);
  EXPECT_EQ(refused_while_down->cause(), Error::Cause::disconnected);
  EXPECT_EQ(first.handle->orders, 1);
  EXPECT_EQ(second.handle->orders, 0);
  EXPECT_EQ(first.handle->disconnects, 1);
  EXPECT_EQ(second.handle->subscriptions, (std::vector<std::vector<std::string>>{{"AAPL", "MSFT"}}));

  // The new session's events come through the same stream, and orders go to it.
  ASSERT_TRUE(second.feed->send(ev::Heartbeat{}));
  EXPECT_TRUE(std::holds_alternative<ev::Heartbeat>(next(*events)));
  ASSERT_TRUE(supervisor.handle()->place_ticket(types::OrderTicket{}));
  EXPECT_EQ(second.handle->orders, 1);
  supervisor.stop();
}

TEST(Supervisor, StopsOnAFailureThatARetryCannotMend) {
  struct Case {
    Error failure;
    bool stops;
  };
  const std::vector<Case> cases = {
      {Error::login("invalid username or password"), true},
      {Error::http("HTTP 403 from https://x/api/accounts: forbidden", Error::Cause::session), true},
      {Error::config("missing password", Error::Cause::configuration), true},
      {Error::io("connection refused", Error::Cause::unreachable), false},
      {Error::config("connection reset by TWS during the handshake: client id in use (code 326)",
                     Error::Cause::disconnected),
       false},
      {Error::http("HTTP 503", Error::Cause::server_error), false},
      {Error::io("no answer", Error::Cause::timed_out), false},
  };
  for (const auto& c : cases) EXPECT_EQ(stop_reason(c.failure).has_value(), c.stops) << c.failure.display();

  StandIn first;
  Timing timing;
  SupervisorOptions options;
  options.connect = [] { return Result<broker::BrokerSession>(Error::login("invalid username or password")); };
  timing.apply(options);
  Supervisor supervisor(first.session({}), options);
  StopAndWait stop_at_end{supervisor};
  auto events = supervisor.start();
  ASSERT_TRUE(events);
  first.feed.reset();
  EXPECT_EQ(next_as<ev::Reconnecting>(*events).attempt, 1);
  EXPECT_EQ(next_as<ev::ReconnectStopped>(*events).reason, "login failed: invalid username or password");
  broker::BrokerEvent none;
  EXPECT_EQ(events->recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(5), none), RecvStatus::Closed);
  for (int i = 0; i < 500 && !supervisor.finished(); ++i) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_TRUE(supervisor.finished());
  EXPECT_FALSE(supervisor.handle()->place_ticket(types::OrderTicket{}));
}

TEST(Supervisor, DxtradeStopsAfterThreeReloginsInTenMinutes) {
  StandIn first;
  std::vector<std::unique_ptr<StandIn>> relogins;
  Timing timing;
  SupervisorOptions options;
  options.counts_logins = true;
  options.connect = [&]() -> Result<broker::BrokerSession> {
    relogins.push_back(std::make_unique<StandIn>());
    auto session = relogins.back()->session({});
    relogins.back()->feed.reset();  // each new session is ended at once
    return session;
  };
  timing.apply(options);
  Supervisor supervisor(first.session({}), options);
  StopAndWait stop_at_end{supervisor};
  auto events = supervisor.start();
  ASSERT_TRUE(events);
  first.feed.reset();
  int reconciled = 0;
  for (;;) {
    auto got = next(*events);
    if (std::holds_alternative<ev::Reconciled>(got)) ++reconciled;
    if (const auto* stopped = std::get_if<ev::ReconnectStopped>(&got)) {
      EXPECT_EQ(stopped->reason, "3 re-logins within 10 minutes: the platform keeps ending the session");
      break;
    }
  }
  EXPECT_EQ(reconciled, 3);
  EXPECT_EQ(relogins.size(), 3u);
}

}  // namespace
}  // namespace vellix_core::reconnect
