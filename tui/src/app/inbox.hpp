// Everything that reaches the terminal's thread from other threads (broker events, answers of
// broker calls, core diagnostics) comes through one inbox, whose file descriptor becomes
// readable when something is waiting, so the thread can wait on keys and news at once.
//
//   auto inbox = std::make_shared<Inbox>();
//   std::thread([inbox] { inbox->post(LogNote{LogLevel::info, "done"}); }).detach();
//   poll({inbox->wake_fd(), ...}); for (auto& m : inbox->take_all()) handle(m);
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "broker/broker.hpp"
#include "state/screen_state.hpp"

namespace vellix_tui {

// Events carry the number of the session they came from: a reconnect starts a new one, and
// the old session's late events are dropped.
struct SessionEvent {
  std::uint64_t session = 0;
  vellix_core::broker::BrokerEvent event;
};
struct StreamClosed {
  std::uint64_t session = 0;
};
struct LogNote {
  LogLevel level = LogLevel::info;
  std::string text;
};
struct SearchAnswer {
  std::string text;
  std::vector<std::string> symbols;
};
struct Reconnected {
  vellix_core::state::AppState state;
  std::shared_ptr<vellix_core::broker::BrokerHandle> handle;
  std::shared_ptr<vellix_core::broker::EventStream> stream;
  std::shared_ptr<vellix_core::broker::EventSink> risk_feed;
};
struct ReconnectFailed {
  std::string reason;
};
// Everything of a send has been answered by the broker (each answer is its own LogNote).
struct SendAnswered {
  std::uint64_t id = 0;
};
// Positions read afresh for a close, with the instrument details asked along.
struct PositionsRead {
  std::uint64_t token = 0;
  vellix_core::BasicResult<std::vector<vellix_core::types::Position>, std::string> positions;
  std::vector<vellix_core::types::Instrument> details;
};
struct DetailsAnswer {
  std::string symbol;
  vellix_core::BasicResult<vellix_core::types::Instrument, std::string> details;
  bool unknown = false;  // the broker said it knows no such symbol
};

// The day's bars of a symbol, for its chart.
struct BarsAnswer {
  std::string symbol;
  std::vector<vellix_core::types::Bar> bars;
};

using InboxMessage =
    std::variant<SessionEvent, StreamClosed, LogNote, SearchAnswer, Reconnected, ReconnectFailed,
                 SendAnswered, PositionsRead, DetailsAnswer, BarsAnswer>;

class Inbox {
 public:
  Inbox();
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Any thread; never blocks on the terminal's thread.
  void post(InboxMessage message);
  // Everything waiting, oldest first; resets the wake descriptor.
  std::vector<InboxMessage> take_all();
  int wake_fd() const { return wake_fd_; }

 private:
  std::mutex mutex_;
  std::deque<InboxMessage> messages_;
  int wake_fd_ = -1;
};

}  // namespace vellix_tui
