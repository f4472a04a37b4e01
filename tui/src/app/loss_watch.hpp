// The screen's watch on the daily loss lock, run on the thread that reads the session's
// events: after each event the risk feed took it logs the lock's notices, says when the lock
// came or went, and with flatten_on_daily_loss starts the flatten, off that thread, the first
// time it sees a lock.
//
//   LossWatch watch(inbox, session_number, handle, risk_feed, flatten, run_off_thread);
//   while (recv(event)) { feed->observe(event); watch.look(risk::now_unix()); ... }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/inbox.hpp"
#include "broker/broker.hpp"
#include "risk/day_loss.hpp"

namespace vellix_tui {

class LossWatch {
 public:
  // Starts `job` on a thread of its own.
  using Runner = std::function<void(std::function<void()> job)>;
  // The session's risk feed now: a supervised session's changes with each reconnect.
  using FeedSource = std::function<std::shared_ptr<vellix_core::broker::EventSink>()>;

  LossWatch(std::shared_ptr<Inbox> inbox, std::uint64_t session,
            std::shared_ptr<vellix_core::broker::BrokerHandle> handle,
            FeedSource risk_feed, bool flatten, Runner run);

  // Posts the daily loss lock's notices as log lines, and LossLockNews when the lock in force at `now_unix` is not the one last posted.
  void look(std::int64_t now_unix);

 private:
  void start_flatten(const std::shared_ptr<vellix_core::broker::EventSink>& feed, std::int64_t now_unix);

  std::shared_ptr<Inbox> inbox_;
  std::uint64_t session_;
  std::shared_ptr<vellix_core::broker::BrokerHandle> handle_;
  FeedSource feed_;
  bool flatten_;
  Runner run_;
  bool looked_ = false;
  std::optional<vellix_core::risk::LossLock> posted_;
  // One flatten a session: the state file makes it one a day for every program.
  bool flatten_started_ = false;
};

}  // namespace vellix_tui
