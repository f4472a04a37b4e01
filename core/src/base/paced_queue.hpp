// A token bucket with a queue in front of it: requests wait their turn in one of two lanes
// (the first lane is always served ahead of the second), and one that carries a deadline is
// refused once it passes unserved. It keeps no clock and no thread: the caller passes the time
// in, so every decision can be replayed exactly; Pacer is the blocking form.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace vellix_core {

enum class PaceLane { first, second };

class PacedQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;
  using Ticket = std::uint64_t;

  enum class State { waiting, granted, refused, unknown };

  // `rate` tokens a second, at most `depth` (at least 1) held, the bucket full at `start`.
  PacedQueue(double rate, double depth, Time start);

  // Joins the back of `lane`; a ticket with a deadline that is still waiting at it is refused.
  Ticket enqueue(PaceLane lane, Time now, std::optional<Time> deadline = std::nullopt);

  // Serves the lanes in order with the tokens the bucket holds at `now`, and refuses the
  // waiting tickets whose deadline has passed.
  void advance(Time now);

  [[nodiscard]] State state(Ticket ticket) const;

  // Forgets a ticket once its holder has read the state. A waiting ticket leaves its lane; a
  // granted one that was not used gives its token back.
  void withdraw(Ticket ticket, Time now, bool unused = false);

  // The earliest time after `now` at which advance() may decide something, if anything waits.
  [[nodiscard]] std::optional<Time> next_decision(Time now) const;

  [[nodiscard]] double rate() const noexcept { return rate_; }

 private:
  struct Waiting {
    Ticket ticket;
    std::optional<Time> deadline;
  };

  void refill(Time now);
  std::deque<Waiting>& lane(PaceLane which) { return which == PaceLane::first ? first_ : second_; }

  const double rate_;
  const double depth_;
  double tokens_;
  Time refilled_;
  Ticket next_ticket_ = 1;
  std::deque<Waiting> first_;
  std::deque<Waiting> second_;
  // Decided tickets not yet withdrawn.
  std::map<Ticket, State> decided_;
};

}  // namespace vellix_core
