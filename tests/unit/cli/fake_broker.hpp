// A broker for the trading-command tests: records every call as one text line, answers from
// a script, and streams scripted events once the command's request has been made.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "broker/broker.hpp"

namespace vellix_cli::fake {

namespace broker = vellix_core::broker;

struct FakeScript {
  // The answer of place, cancel and close; an error when `fail_with` is set.
  std::string answer = "{\"status\":\"accepted\"}";
  std::optional<vellix_core::Error> fail_with;
  std::vector<vellix_core::types::SymbolSuggest> suggestions;
  vellix_core::types::Instrument instrument;
  std::optional<vellix_core::Error> start_error;
  // The order operations on the ticket: their answers, and every ticket placed.
  broker::OrderAnswer order_answer{{"1001"}, "Order 1001 submitted", std::nullopt};
  broker::CancelAllAnswer cancel_all_answer;
  std::vector<vellix_core::types::OrderTicket> tickets;
  // What get_positions and get_orders read afresh; the order list as it is after the cancels
  // when `orders_after_cancel` is set.
  std::vector<vellix_core::types::Position> positions;
  std::vector<vellix_core::types::Order> orders;
  std::optional<std::vector<vellix_core::types::Order>> orders_after_cancel;
  std::string broker_name = "fake";

  // Sent by the stream thread once a request was made. Then the thread closes the stream,
  // or keeps sending heartbeats until the receiver is gone.
  std::vector<broker::BrokerEvent> events;
  enum class Then { close, heartbeat } then = Then::close;

  std::mutex mutex;
  std::condition_variable requested_cv;
  std::vector<std::string> calls;
  // Fulfilled when the stream thread's work is over. A promise can be set only once, so a script
  // can back only one started stream.
  std::promise<void> thread_done;
  // Tells a test whether there is a thread whose `thread_done` is worth waiting for.
  bool thread_started = false;

  // Besides keeping the line, this wakes the stream thread, which waits for the number of calls to
  // reach two.
  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
    requested_cv.notify_all();
  }
  // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

// The quotes keep an empty string apart from an absent one: an empty text gives "" while nullopt
// gives none.
inline std::string show(const std::optional<std::string>& text) {
  return text ? "\"" + *text + "\"" : "none";
}

inline std::string shown(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : "none";
}

class FakeHandle final : public broker::BrokerHandle {
 public:
  explicit FakeHandle(std::shared_ptr<FakeScript> script) : s_(std::move(script)) {}

  vellix_core::Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                               double quantity, const std::string& order_type,
                                               std::optional<double> price,
                                               const std::string& time_in_force,
                                               const std::optional<std::string>& position_effect,
                                               const std::optional<std::string>& instrument_id) override {
    s_->record(fmt::format("place_order {} {} {} {} {} {} {} {}", symbol, side, quantity,
                           order_type, price ? fmt::format("{}", *price) : "none", time_in_force,
                           show(position_effect), show(instrument_id)));
    return answer();
  }
  vellix_core::Result<std::string> cancel_order(const std::string& account_id,
                                                const std::string& chain) override {
    s_->record(fmt::format("cancel_order {} {}", account_id, chain));
    if (s_->orders_after_cancel) s_->orders = *s_->orders_after_cancel;
    return answer();
  }
  vellix_core::Result<broker::OrderAnswer> place_ticket(
      const vellix_core::types::OrderTicket& ticket) override {
    s_->record("place_ticket " + ticket.symbol);
    s_->tickets.push_back(ticket);
    if (s_->fail_with) return *s_->fail_with;
    return s_->order_answer;
  }
  vellix_core::Result<broker::OrderAnswer> modify_order(
      const std::string& account_id, const std::string& chain,
      const vellix_core::types::OrderChange& c) override {
    s_->record(fmt::format("modify_order {} {} price={} stop={} trail={} percent={} quantity={}",
                           account_id, chain, shown(c.limit_price), shown(c.stop_price),
                           shown(c.trail_amount), shown(c.trail_percent), shown(c.quantity)));
    if (s_->fail_with) return *s_->fail_with;
    return s_->order_answer;
  }
  vellix_core::Result<broker::OrderAnswer> protect_position(
      const std::string& code, const std::string& symbol,
      const vellix_core::types::ProtectionChange& c) override {
    s_->record(fmt::format("protect_position {} {} stop_loss={} take_profit={}{}{}", code, symbol,
                           shown(c.stop_loss), shown(c.take_profit),
                           c.remove_stop_loss ? " remove_stop_loss" : "",
                           c.remove_take_profit ? " remove_take_profit" : ""));
    if (s_->fail_with) return *s_->fail_with;
    return s_->order_answer;
  }
  vellix_core::Result<broker::CancelAllAnswer> cancel_all_orders(
      const std::optional<std::string>& symbol) override {
    s_->record("cancel_all_orders " + symbol.value_or("all"));
    if (s_->fail_with) return *s_->fail_with;
    return s_->cancel_all_answer;
  }
  vellix_core::Result<std::vector<vellix_core::types::Position>> get_positions() override {
    s_->record("get_positions");
    return s_->positions;
  }
  vellix_core::Result<std::vector<vellix_core::types::Order>> get_orders() override {
    s_->record("get_orders");
    return s_->orders;
  }
  vellix_core::Result<std::string> close_position(const std::string& code,
                                                  const std::string& symbol) override {
    s_->record(fmt::format("close_position {} {}", code, symbol));
    return answer();
  }
  vellix_core::Result<std::vector<vellix_core::types::SymbolSuggest>> search_symbol(
      const std::string& text) override {
    s_->record("search_symbol " + text);
    if (s_->fail_with) return *s_->fail_with;
    return s_->suggestions;
  }
  vellix_core::Result<vellix_core::types::Instrument> get_instrument_info(
      const std::string& symbol) override {
    s_->record("get_instrument_info " + symbol);
    if (s_->fail_with) return *s_->fail_with;
    return s_->instrument;
  }
  vellix_core::Result<void> switch_account(const std::string& id) override {
    s_->record("switch_account " + id);
    return vellix_core::ok();
  }
  vellix_core::Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override {
    s_->record(fmt::format("subscribe_quotes {}", fmt::join(symbols, ",")));
    return done();
  }
  vellix_core::Result<void> request_short_locate(const std::string& symbol,
                                                 std::int64_t quantity) override {
    s_->record(fmt::format("request_short_locate {} {}", symbol, quantity));
    return done();
  }
  vellix_core::Result<void> accept_short_locate(const std::string& id) override {
    s_->record("accept_short_locate " + id);
    return done();
  }
  vellix_core::Result<void> decline_short_locate(const std::string& id) override {
    s_->record("decline_short_locate " + id);
    return done();
  }
  std::string broker_name() const override { return s_->broker_name; }

 private:
  vellix_core::Result<std::string> answer() {
    if (s_->fail_with) return *s_->fail_with;
    return s_->answer;
  }
  vellix_core::Result<void> done() {
    if (s_->fail_with) return *s_->fail_with;
    return vellix_core::ok();
  }
  std::shared_ptr<FakeScript> s_;
};

class FakeStreamer final : public broker::BrokerStreamer {
 public:
  explicit FakeStreamer(std::shared_ptr<FakeScript> script) : s_(std::move(script)) {}

  vellix_core::Result<broker::EventStream> start_streaming() && override {
    if (s_->start_error) return *s_->start_error;
    // This entry is the first of the two calls that run() waits for, so removing it would hold the
    // events back until a second request.
    s_->record("start");
    s_->thread_started = true;
    auto [tx, rx] = vellix_core::make_channel<broker::BrokerEvent>();
    // The thread holds its own reference to the script, which therefore outlives the streamer. It
    // also owns the only sender, so the channel closes when the thread ends.
    std::thread thread([s = s_, tx = std::move(tx)] {
      run(*s, tx);
      s->thread_done.set_value();
    });
    return broker::EventStream{std::move(rx), broker::ThreadHandle(std::move(thread))};
  }

 private:
  static void run(FakeScript& s, const vellix_core::Sender<broker::BrokerEvent>& tx) {
    using namespace std::chrono_literals;
    {
      // Events answer the request: none before it. Polls for a receiver that is gone, so a
      // command that never makes its request still lets this thread end.
      std::unique_lock lock(s.mutex);
      // "start" is one call and the command's request is the second. The 5 ms timeout matters
      // because nothing signals the condition variable when the receiver goes away.
      while (s.calls.size() < 2) {
        if (!tx.receiver_alive()) return;
        s.requested_cv.wait_for(lock, 5ms);
      }
    }
    // The lock is released by now, so record() is not blocked while events are sent. A failed send
    // means the receiver is gone, and the remaining events are dropped.
    for (auto& ev : s.events) {
      if (!tx.send(ev)) return;
    }
    // Heartbeats hold the channel open, so the command has to end by its own deadline or stop
    // condition rather than by a closed stream.
    if (s.then == FakeScript::Then::heartbeat) {
      while (tx.send(broker::event::Heartbeat{})) std::this_thread::sleep_for(5ms);
    }
  }

  std::shared_ptr<FakeScript> s_;
};

// A session on the fake broker whose current account is `account` (none when empty).
inline broker::BrokerSession fake_session(const std::shared_ptr<FakeScript>& script,
                                          const std::string& account = "ACC1") {
  broker::BrokerSession session;
  // With an empty account the session state keeps no accounts and no current account, which lets
  // tests cover the unknown-account output.
  if (!account.empty()) {
    vellix_core::types::Account a;
    a.id = account;
    session.state.accounts = {a};
    session.state.current_account = a;
  }
  // Handle and streamer must get the same script, because the calls recorded by one release the
  // events of the other.
  session.handle = std::make_shared<FakeHandle>(script);
  session.streamer = std::make_unique<FakeStreamer>(script);
  return session;
}

// An output whose reader has gone away.
class ClosedOutput final : public Output {
 protected:
  bool write_all(std::string_view) override { return false; }
};

}  // namespace vellix_cli::fake
