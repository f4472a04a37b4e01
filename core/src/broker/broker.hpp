// The broker interface: what a client may ask of a connected broker (BrokerHandle), the
// source of pushed updates (BrokerStreamer) and what connecting yields (BrokerSession).
//
// Each adapter derives its handle from BrokerHandle and overrides what it provides; the
// defaults below are the behaviour of an adapter that does not.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "broker/broker_event.hpp"
#include "broker/event_sink.hpp"
#include "broker/state.hpp"
#include "records/order_ticket.hpp"
#include "records/ticket_amounts.hpp"
#include "records/records.hpp"

namespace vellix_core::broker {

class OrderPacing;

// What a broker answered to an order request that it took.
struct OrderAnswer {
  // The broker's ids: the entry's first, then a bracket's take profit and stop loss (those
  // it was given), or the ids of a protection's exit orders.
  std::vector<std::string> order_ids;
  // One line for people, e.g. "Order 1001 submitted".
  std::string text;
  // The broker's own answer when it is a JSON document (DXtrade), for --json.
  std::optional<std::string> raw_json;

  friend bool operator==(const OrderAnswer&, const OrderAnswer&) = default;
};

// What cancelling every working order came to: each order named as the trader reads it
// ("SELL 50 AAPL STOP 170.00"), and for each that remains, why.
struct CancelAllAnswer {
  struct Remaining {
    std::string order_id;
    std::string description;
    std::string reason;
    friend bool operator==(const Remaining&, const Remaining&) = default;
  };
  std::vector<std::string> cancelled;
  std::vector<Remaining> remaining;

  friend bool operator==(const CancelAllAnswer&, const CancelAllAnswer&) = default;
};

// A close the broker took, and what it still shows working afterwards.
struct CloseAnswer {
  // The broker's answer to the close, as close_position gives it.
  std::string answer;
  // Set when the broker took the close but still shows the position's protection (or the
  // position) afterwards: one line for people, e.g. "Not flat: AAPL's stop loss 170.00 is
  // still working".
  std::optional<std::string> not_flat;

  friend bool operator==(const CloseAnswer&, const CloseAnswer&) = default;
};

// One order's fills as the broker's executions show them: what has filled of it so far and
// at what average price, as of its latest execution read.
struct OrderFill {
  std::string order_id;
  std::string symbol;
  std::string side;  // "BUY" or "SELL"
  double filled = 0.0;
  double average_price = 0.0;

  friend bool operator==(const OrderFill&, const OrderFill&) = default;
};

class BrokerHandle {
 public:
  virtual ~BrokerHandle() = default;

  virtual Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                          double quantity, const std::string& order_type,
                                          std::optional<double> price,
                                          const std::string& time_in_force,
                                          const std::optional<std::string>& position_effect,
                                          const std::optional<std::string>& instrument_id) = 0;
  // The whole ticket: every order type, a bracket with its exits. Refuses before sending
  // what the broker cannot carry.
  virtual Result<OrderAnswer> place_ticket(const types::OrderTicket& ticket);
  // The decimals `symbol`'s prices and quantities go out with on this broker's wire, so that
  // a confirmation shows each amount as it is sent. The default: the most any wire writes.
  virtual Result<types::AmountDecimals> amount_decimals(const std::string& symbol);
  // Changes a working order (ids as cancel_order takes them).
  virtual Result<OrderAnswer> modify_order(const std::string& account_id,
                                           const std::string& order_chain_id,
                                           const types::OrderChange& change);
  // Sets, moves or removes an open position's exits (the position as close_position takes it).
  virtual Result<OrderAnswer> protect_position(const std::string& position_code,
                                               const std::string& symbol,
                                               const types::ProtectionChange& change);
  // Cancels every working order of the current account, or of one symbol, each cancel
  // confirmed by the broker.
  virtual Result<CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol);
  virtual Result<std::string> cancel_order(const std::string& account_id,
                                           const std::string& order_chain_id) = 0;
  virtual Result<std::string> close_position(const std::string& position_code,
                                             const std::string& symbol) = 0;
  // close_position, then, where the broker keeps a position's exits on the position itself,
  // a check that they went with it. The default closes and checks nothing.
  virtual Result<CloseAnswer> close_position_checked(const std::string& position_code,
                                                     const std::string& symbol);
  virtual Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string& text) = 0;
  virtual Result<types::Instrument> get_instrument_info(const std::string& symbol) = 0;
  virtual Result<void> switch_account(const std::string& account_id) = 0;
  virtual Result<void> subscribe_quotes(const std::vector<std::string>& symbols);
  virtual Result<std::vector<types::Position>> get_positions();
  virtual Result<std::vector<types::Order>> get_orders();
  // The symbol's one-minute bars of today, oldest first (the last one may still be forming).
  // The default refuses: a broker without a history starts its charts from live quotes.
  virtual Result<std::vector<types::Bar>> today_bars(const std::string& symbol);
  virtual std::string broker_name() const = 0;
  virtual Result<void> request_order_history(std::int64_t from, std::int64_t to);
  // The orders of the current account that filled from `since_unix_seconds` on, one entry
  // per order, read from the broker's executions: what a reconnect reports as filled during
  // the gap. Refused (cause unsupported) by an adapter that cannot read them.
  virtual Result<std::vector<OrderFill>> fills_since(std::int64_t since_unix_seconds);
  virtual Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity);
  virtual Result<void> accept_short_locate(const std::string& locate_id);
  virtual Result<void> decline_short_locate(const std::string& locate_id);
  virtual void disconnect();
  // The pacing of the order requests an operation sends after its first (order_pacing.hpp),
  // set by the layer that holds the session to a rate. An adapter whose operations send one
  // request each ignores it.
  virtual void set_order_pacing(std::shared_ptr<OrderPacing> pacing);
};

// A background thread that is detached, not terminated, when its handle is dropped unjoined.
class ThreadHandle {
 public:
  ThreadHandle() = default;
  explicit ThreadHandle(std::thread thread) : thread_(std::move(thread)) {}
  ThreadHandle(ThreadHandle&&) noexcept = default;
  ThreadHandle& operator=(ThreadHandle&& other) noexcept {
    if (this != &other) {
      detach();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  ~ThreadHandle() { detach(); }

  bool joinable() const noexcept { return thread_.joinable(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void detach() noexcept {
    if (thread_.joinable()) thread_.detach();
  }
  std::thread thread_;
};

struct EventStream {
  Receiver<BrokerEvent> events;
  ThreadHandle thread;
};

class BrokerStreamer {
 public:
  virtual ~BrokerStreamer() = default;

  // Starts the adapter's background thread(s). Consumes the streamer: see start() below.
  virtual Result<EventStream> start_streaming() && = 0;
};

// Starts a streamer, taking ownership of it.
inline Result<EventStream> start(std::unique_ptr<BrokerStreamer> streamer) {
  return std::move(*streamer).start_streaming();
}

// A snapshot that connecting could not read, and why. The state then lacks it: a report
// built from it alone would show an empty account that is not empty.
struct UnreadSnapshot {
  enum class Kind { positions, orders, metrics };
  Kind kind = Kind::positions;
  std::string reason;
};

// The configuration names one account and the session trades on another: the broker
// refused the switch to it, or does not list it.
struct AccountMismatch {
  std::string configured;
  std::string session;  // "unknown" when the broker named no current account

  friend bool operator==(const AccountMismatch&, const AccountMismatch&) = default;
};

struct BrokerSession {
  state::AppState state;
  std::shared_ptr<BrokerHandle> handle;
  std::unique_ptr<BrokerStreamer> streamer;
  std::vector<UnreadSnapshot> unread;
  // Set by guard_configured_account: while present, the handle sends no order of any kind.
  std::optional<AccountMismatch> account_mismatch;
  // The order check's view of the account: whoever reads the stream's events hands each one
  // here too. Absent when connecting put no check in front of the handle.
  std::shared_ptr<EventSink> risk_feed;
  // IBKR: the client id the session connected with (after any walk past ids in use), which a
  // reconnect must ask for again: TWS routes orders by it.
  std::optional<std::int32_t> client_id;
};

}  // namespace vellix_core::broker
