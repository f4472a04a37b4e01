// The end of standard input as a stop signal: a test harness that dies closes the pipe it
// started a simulator with, and that must end the simulator too (--exit-on-stdin-eof).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace sim_common {

// Watches standard input on a thread of its own, reading and dropping whatever arrives, and
// calls `on_end` once (on that thread) when it ends, fails or is not open. Destroying the
// watch stops it without waiting for input. A simulator that takes signals through a
// descriptor must block them before starting the watch, so that its thread inherits the mask.
class StdinStop {
 public:
  explicit StdinStop(std::function<void()> on_end);
  ~StdinStop();
  StdinStop(const StdinStop&) = delete;
  StdinStop& operator=(const StdinStop&) = delete;

 private:
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};  // for when no wake-up descriptor could be made
  std::thread thread_;
};

}  // namespace sim_common
