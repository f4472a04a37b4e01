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

#include "broker.hpp"
#include "screen_state.hpp"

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
};
struct ReconnectFailed {
  std::string reason;
};

using InboxMessage =
    std::variant<SessionEvent, StreamClosed, LogNote, SearchAnswer, Reconnected, ReconnectFailed>;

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
