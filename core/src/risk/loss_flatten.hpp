// flatten_on_daily_loss: once the daily loss lock is set, the one program that claims the
// flatten in the state file cancels every working order of the account (protective ones
// included) and then closes each position it reads afresh, each step logged.
//
//   if (lock.lock(now)) flatten_on_daily_loss(handle, lock, now, [](const std::string& line) {
//     log(line);
//   });
//
// It may be called on every day P&L: after the first call of the day it does nothing. It
// blocks while the broker answers, so the caller runs it off any thread that must keep moving.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "risk/daily_loss_lock.hpp"

namespace vellix_core::risk {

struct FlattenReport {
  // This program ran the flatten (it claimed it in the state file).
  bool ran = false;
  // Everything the orders and positions were left in is as asked: all cancelled, all closed.
  bool flat = false;
  // The logged lines, in order.
  std::vector<std::string> lines;
};

// Nothing happens unless flatten_on_daily_loss is set and a lock is in force at `now_unix`.
// `handle` is the session's handle, guards included. `log` gets each line as it is written.
FlattenReport flatten_on_daily_loss(broker::BrokerHandle& handle, DailyLossLock& lock,
                                    std::int64_t now_unix,
                                    const std::function<void(const std::string&)>& log);

}  // namespace vellix_core::risk
