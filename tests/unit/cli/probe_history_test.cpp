// The history probe against a fake broker: what it prints, what it counts, and how it ends.
#include "probe_history.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/records_json.hpp"

namespace vellix_cli {
namespace {

namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
using vellix_core::Error;
using vellix_core::Result;
using vellix_core::types::Order;
using namespace std::chrono_literals;

// What the fake broker does, shared between the test, the handle and the stream thread.
struct Script {
  // Queued before start returns: the events the probe drains before its request.
  std::vector<broker::BrokerEvent> before_request;
  // Sent by the stream thread once the request has been made.
  std::vector<broker::BrokerEvent> after_request;
  // After its events the thread either ends (closing the stream) or keeps sending
  // heartbeats until the receiver is gone.
  enum class Then { close, heartbeat } then = Then::close;
  std::optional<Error> start_error;
  // Returned after the request has been noted in `requests` but without setting `requested`, so
  // the stream thread sends nothing and ends once the receiver is gone.
  std::optional<Error> request_error;

  // Guards `requested` and `requests`. The event lists and `then` are read without it, so they
  // must be set before the probe starts.
  std::mutex mutex;
  std::condition_variable requested_cv;
  // The condition the stream thread waits for; it stays false when the request fails.
  bool requested = false;
  std::vector<std::pair<std::int64_t, std::int64_t>> requests;
  // Set once, after the stream thread has finished its work. It never becomes ready when
  // `start_error` prevents the thread from being created.
  std::promise<void> thread_done;
};

// Only request_order_history is scripted. The other requests return an error, so a probe that
// began to use one would not get a success by accident.
class FakeHandle final : public broker::BrokerHandle {
 public:
  explicit FakeHandle(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  Result<std::string> place_order(const std::string&, const std::string&, double,
                                  const std::string&, std::optional<double>, const std::string&,
                                  const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    return unused();
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    return unused();
  }
  Result<std::string> close_position(const std::string&, const std::string&) override {
    return unused();
  }
  Result<std::vector<vellix_core::types::SymbolSuggest>> search_symbol(const std::string&) override {
    return unused();
  }
  Result<vellix_core::types::Instrument> get_instrument_info(const std::string&) override {
    return unused();
  }
  Result<void> switch_account(const std::string&) override { return unused(); }
  std::string broker_name() const override { return "fake"; }

  Result<void> request_order_history(std::int64_t from, std::int64_t to) override {
    std::lock_guard lock(script_->mutex);
    // Noted before the error check, so a test can tell a request that failed from one that was
    // never made.
    script_->requests.emplace_back(from, to);
    if (script_->request_error) return *script_->request_error;
    // Set under the mutex and before the notification, so the waiting thread cannot miss the
    // change.
    script_->requested = true;
    script_->requested_cv.notify_all();
    return vellix_core::ok();
  }

 private:
  // Returns a plain Error, which converts to whichever Result type the caller declares, so one
  // helper serves all the unused methods.
  static Error unused() { return Error::http("not used by the probe"); }
  std::shared_ptr<Script> script_;
};

class FakeStreamer final : public broker::BrokerStreamer {
 public:
  explicit FakeStreamer(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  Result<broker::EventStream> start_streaming() && override {
    // Leaves before any channel or thread exists, so nothing has to be cleaned up on this path.
    if (script_->start_error) return *script_->start_error;
    auto [tx, rx] = vellix_core::make_channel<broker::BrokerEvent>();
    // Sent before the thread exists, so these events are certain to be in the channel ahead of the
    // request. The receiver is still held here, which is why the result can be ignored.
    for (auto& ev : script_->before_request) (void)tx.send(ev);
    // Copies the shared pointer so that the script stays alive for the thread even after a test
    // has replaced its own `script_`.
    std::thread thread([script = script_, tx = std::move(tx)] {
      run(*script, tx);
      script->thread_done.set_value();
    });
    return broker::EventStream{std::move(rx), broker::ThreadHandle(std::move(thread))};
  }

 private:
  static void run(Script& script, const vellix_core::Sender<broker::BrokerEvent>& tx) {
    {
      // The inner scope releases the lock before any event is sent, so sending never holds up the
      // handle.
      std::unique_lock lock(script.mutex);
      // Polls for a receiver that is gone, so a probe that never sends the request still
      // lets this thread end.
      while (!script.requested) {
        // Checked at least every 5 ms or so, because a vanished receiver does not notify the
        // condition variable.
        if (!tx.receiver_alive()) return;
        script.requested_cv.wait_for(lock, 5ms);
      }
    }
    for (auto& ev : script.after_request) {
      if (!tx.send(ev)) return;
    }
    // Without this the sender is destroyed when the thread ends, and the probe sees a disconnected
    // stream.
    if (script.then == Script::Then::heartbeat) {
      while (tx.send(event::Heartbeat{})) std::this_thread::sleep_for(5ms);
    }
  }

  std::shared_ptr<Script> script_;
};

// An output whose reader has gone away.
class ClosedOutput final : public Output {
 protected:
  bool write_all(std::string_view) override { return false; }
};

// A fixed window makes the printed request line predictable. The two ends lie 34,215,250 ms apart,
// which is the 9 h 30 min 15.25 s between the two texts.
const HistoryWindow kWindow{1772427600000, 1772461815250, "2026-03-02 00:00:00 EST",
                            "2026-03-02 09:30:15.250 -05:00"};
// Written to the error output before the request's result is known, so it also appears when the
// request fails.
const std::string kRequestLine =
    "POST /api/orders/historyToOrders from=1772427600000 to=1772461815250 "
    "(2026-03-02 00:00:00 EST -> 2026-03-02 09:30:15.250 -05:00)\n";

// A null argument leaves the field unset, which the handshake listing shows as "?". The order's
// own account differs from the event's "ACC1", so the tests notice if the header used the wrong
// one.
Order order(const char* instrument, const char* status, const char* chain) {
  Order o;
  if (instrument) o.instrument = instrument;
  if (status) o.status = status;
  if (chain) o.orderChainId = chain;
  o.account = "default:ACC1";
  return o;
}

// Uses the real serializer, so tests built on it check which orders are printed and where, but not
// the shape of the JSON.
std::string pretty(const Order& o) {
  return vellix_core::types::order_to_json(o, vellix_core::types::JsonStyle::pretty) + "\n";
}

struct ProbeRun {
  ExitStatus status;
  std::string out;
  std::string err;
  std::chrono::steady_clock::duration took;
};

class ProbeHistory : public ::testing::Test {
 protected:
  // Runs one complete probe on the current `script_`, so a test has to arrange the script first.
  // `handshake_orders` go into the session state, apart from the orders pushed through the stream.
  ProbeRun probe(std::vector<Order> handshake_orders = {}, ProbeSettings settings = fast()) {
    broker::BrokerSession session;
    session.state.orders = std::move(handshake_orders);
    session.handle = std::make_shared<FakeHandle>(script_);
    session.streamer = std::make_unique<FakeStreamer>(script_);
    StringOutput out;
    StringOutput err;
    const auto started = std::chrono::steady_clock::now();
    ExitStatus status = probe_history(std::move(session), out, err, settings);
    return {status, out.text(), err.text(), std::chrono::steady_clock::now() - started};
  }

  // Two seconds is long enough for the scripted events, yet bounds a run whose stream fails to
  // close.
  static ProbeSettings fast() {
    ProbeSettings settings;
    settings.listen_for = 2s;
    settings.window = [] { return kWindow; };
    return settings;
  }

  // The stream thread must end once the probe has let go of the receiver.
  void TearDown() override {
    // No thread was started in this case, so the wait below could only time out.
    if (script_->start_error) return;
    // get_future may be called only once per promise. A test that has already waited on it must
    // install a new script before it returns.
    EXPECT_EQ(script_->thread_done.get_future().wait_for(5s), std::future_status::ready);
  }

  // GoogleTest builds a new fixture object for each test, so no script carries over from one test
  // to the next.
  std::shared_ptr<Script> script_ = std::make_shared<Script>();
};

TEST_F(ProbeHistory, PrintsPushedOrdersAndCountsOnlyThoseAfterTheRequest) {
  // Sent ahead of the request: the two order events are reported by count alone, the positions
  // event prints nothing, and none of them enters the total.
  script_->before_request = {
      event::Orders{"ACC1", {order("EARLY", "WORKING", "c0"), order("EARLY2", "WORKING", "c9")}},
      event::Positions{"ACC1", {}},
      event::Orders{"ACC1", {}},
  };
  const Order a = order("AAPL", "COMPLETED", "c1");
  const Order b = order("MSFT", "CANCELED", "c2");
  const Order c = order(nullptr, nullptr, nullptr);
  // The two order events carry 2 and 3 orders, giving a total of 5. Orders `a` and `b` come twice
  // and are counted twice, so the probe does not remove duplicates.
  script_->after_request = {
      event::Heartbeat{},
      event::Orders{"ACC1", {a, b}},
      event::Positions{"ACC1", {}},
      event::PriceUpdate{},
      event::Orders{"ACC2", {c, a, b}},
      event::Heartbeat{},
  };

  ProbeRun run = probe({order("TSLA", "WORKING", "chain-7"), order(nullptr, nullptr, nullptr)});

  EXPECT_EQ(run.status, ExitStatus::success);
  // The heartbeats leave no trace here, while the positions and price events each get an "other
  // event" line.
  EXPECT_EQ(run.err,
            "Orders from WS handshake: 2\n"
            "  [handshake] TSLA WORKING chain=chain-7\n"
            "  [handshake] ? ? chain=?\n"
            "[pre-POST ws] got 2 orders\n"
            "[pre-POST ws] got 0 orders\n" +
                kRequestLine +
                "POST sent, listening for WS response...\n"
                "[ws] other event: Discriminant(4)\n"
                "[ws] other event: Discriminant(6)\n"
                "[ws] disconnected\n");
  EXPECT_EQ(run.out, "=== ORDERS event: account=ACC1 count=2 ===\n" + pretty(a) + pretty(b) +
                         "=== ORDERS event: account=ACC2 count=3 ===\n" + pretty(c) + pretty(a) +
                         pretty(b) + "Total orders received: 5\n");
  ASSERT_EQ(script_->requests.size(), 1u);
  // The limits sent to the broker must be the very numbers shown in the request line.
  EXPECT_EQ(script_->requests[0], std::make_pair(kWindow.from_ms, kWindow.to_ms));
  // Closing the stream ends listening before the deadline.
  EXPECT_LT(run.took, 1500ms);
}

TEST_F(ProbeHistory, PrettyOrderJsonRunsFromAccountToTimeInForce) {
  script_->after_request = {event::Orders{"ACC1", {order("AAPL", "WORKING", "c1")}}};
  ProbeRun run = probe();
  // Ends inside the first member, which pins "account" as the first key of the JSON.
  const std::string header = "=== ORDERS event: account=ACC1 count=1 ===\n{\n  \"account\": ";
  EXPECT_EQ(run.out.rfind(header, 0), 0u) << run.out;
  // Pins the last key, and shows that an unset field is written as null rather than left out.
  EXPECT_NE(run.out.find("\n  \"timeInForce\": null\n}\nTotal orders received: 1\n"),
            std::string::npos)
      << run.out;
}

TEST_F(ProbeHistory, NothingReceivedUntilTheDeadline) {
  // Keeps the channel open, so that the deadline is the only thing that can end this run.
  script_->then = Script::Then::heartbeat;
  ProbeSettings settings = fast();
  settings.listen_for = 200ms;
  ProbeRun run = probe({}, settings);
  EXPECT_EQ(run.status, ExitStatus::success);
  EXPECT_EQ(run.err, "Orders from WS handshake: 0\n" + kRequestLine +
                         "POST sent, listening for WS response...\n");
  EXPECT_EQ(run.out, "No ORDERS events received within 10s after POST.\n");
  // Only a lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(run.took, 200ms);
}

// Each empty event still gets its header with count=0. The closing line depends on the number of
// orders, which is 0, not on the number of events, which is 2.
TEST_F(ProbeHistory, EmptyOrderListsCountAsNothingReceived) {
  script_->after_request = {event::Orders{"ACC1", {}}, event::Orders{"ACC1", {}}};
  ProbeRun run = probe();
  EXPECT_EQ(run.status, ExitStatus::success);
  EXPECT_EQ(run.out,
            "=== ORDERS event: account=ACC1 count=0 ===\n"
            "=== ORDERS event: account=ACC1 count=0 ===\n"
            "No ORDERS events received within 10s after POST.\n");
}

TEST_F(ProbeHistory, FailuresBeforeListeningEndWithStatusOne) {
  struct Case {
    const char* name;
    std::function<void(Script&, ProbeSettings&)> arrange;
    std::string err_tail;
    // Whether the request reached the broker, even if it was refused there.
    bool request_made;
  };
  const std::vector<Case> cases = {
      {"start fails",
       [](Script& s, ProbeSettings&) { s.start_error = Error::websocket("handshake refused"); },
       "Failed to start WS stream: WebSocket error: handshake refused\n", false},
      {"no window", [](Script&, ProbeSettings& p) { p.window = [] { return std::nullopt; }; },
       "failed to compute midnight ET\n", false},
      {"request fails",
       [](Script& s, ProbeSettings&) {
         s.request_error = Error::http("HTTP 500 from https://x/api/orders/historyToOrders: oops");
       },
       kRequestLine + "POST failed: HTTP error: HTTP 500 from "
                      "https://x/api/orders/historyToOrders: oops\n",
       true},
  };
  for (const auto& c : cases) {
    // Each case needs its own script, because the promise and the recorded requests cannot be
    // reset. It has to be in place before probe() hands it to the fakes.
    script_ = std::make_shared<Script>();
    ProbeSettings settings = fast();
    c.arrange(*script_, settings);
    ProbeRun run = probe({}, settings);
    EXPECT_EQ(run.status, ExitStatus::failure) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    // The handshake count comes first in all three cases, so these failures are reported only
    // after it.
    EXPECT_EQ(run.err, "Orders from WS handshake: 0\n" + c.err_tail) << c.name;
    EXPECT_EQ(script_->requests.size(), c.request_made ? 1u : 0u) << c.name;
    // In the other two cases the thread is still waiting for its request, and it ends only because
    // the failing probe drops the receiver.
    if (!script_->start_error) {
      EXPECT_EQ(script_->thread_done.get_future().wait_for(5s), std::future_status::ready)
          << c.name;
    }
  }
  // The future of the last case has been taken already, and TearDown asking for it again would
  // throw.
  script_ = std::make_shared<Script>();
  script_->start_error = Error::io("done");  // nothing left for TearDown to wait for
}

TEST_F(ProbeHistory, ClosedStandardOutputStopsListeningAtOnce) {
  script_->after_request = {event::Orders{"ACC1", {order("AAPL", "WORKING", "c1")}}};
  // With the stream kept open, the failed write is the only thing that can end the run before its
  // deadline.
  script_->then = Script::Then::heartbeat;
  // Built by hand because probe() always writes to a StringOutput, which cannot stand for a closed
  // reader.
  broker::BrokerSession session;
  session.handle = std::make_shared<FakeHandle>(script_);
  session.streamer = std::make_unique<FakeStreamer>(script_);
  ClosedOutput out;
  StringOutput err;
  ProbeSettings settings = fast();
  // Well above the 5 s limit checked below, so a probe that ignored the failed write and listened
  // to the end would not pass.
  settings.listen_for = 10s;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_history(std::move(session), out, err, settings), ExitStatus::failure);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace vellix_cli
