// The blocking form of PacedQueue, shared between threads: a caller waits for its token in its
// lane, at most as long as it was given; a reservation holds a place in the queue from the
// moment it is made, for a request the caller sends later.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "base/paced_queue.hpp"

namespace vellix_core {

class Pacer {
 public:
  using Clock = PacedQueue::Clock;
  using Time = PacedQueue::Time;
  using Now = std::function<Time()>;

  enum class Outcome { granted, refused, closed };

  // `now` is the clock the bucket reads (steady_clock unless a test passes its own); the waits
  // themselves are real time.
  Pacer(double rate, double depth, Now now = &Clock::now);

  // Waits for a token in `lane`; with `max_wait`, refused when none came within it.
  Outcome acquire(PaceLane lane, std::optional<Clock::duration> max_wait = std::nullopt);

  // Joins `lane` now; await() collects the token, release() gives the place up.
  PacedQueue::Ticket reserve(PaceLane lane);
  Outcome await(PacedQueue::Ticket ticket);
  void release(PacedQueue::Ticket ticket);

  // Every wait, present and future, ends as closed.
  void close();

  [[nodiscard]] double rate() const noexcept { return rate_; }

 private:
  Outcome wait_for_decision(std::unique_lock<std::mutex>& lock, PacedQueue::Ticket ticket);

  const double rate_;
  const Now now_;
  std::mutex mutex_;
  std::condition_variable changed_;
  PacedQueue queue_;
  bool closed_ = false;
};

}  // namespace vellix_core
