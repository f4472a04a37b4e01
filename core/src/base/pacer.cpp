#include "base/pacer.hpp"

namespace vellix_core {

Pacer::Pacer(double rate, double depth, Now now)
    : rate_(rate), now_(std::move(now)), queue_(rate, depth, now_()) {}

Pacer::Outcome Pacer::acquire(PaceLane lane, std::optional<Clock::duration> max_wait) {
  std::unique_lock lock(mutex_);
  if (closed_) return Outcome::closed;
  const Time now = now_();
  std::optional<Time> deadline;
  if (max_wait) deadline = now + *max_wait;
  const PacedQueue::Ticket ticket = queue_.enqueue(lane, now, deadline);
  return wait_for_decision(lock, ticket);
}

PacedQueue::Ticket Pacer::reserve(PaceLane lane) {
  std::lock_guard lock(mutex_);
  return queue_.enqueue(lane, now_());
}

Pacer::Outcome Pacer::await(PacedQueue::Ticket ticket) {
  std::unique_lock lock(mutex_);
  return wait_for_decision(lock, ticket);
}

void Pacer::release(PacedQueue::Ticket ticket) {
  {
    std::lock_guard lock(mutex_);
    queue_.withdraw(ticket, now_(), /*unused=*/true);
  }
  changed_.notify_all();
}

void Pacer::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

Pacer::Outcome Pacer::wait_for_decision(std::unique_lock<std::mutex>& lock, PacedQueue::Ticket ticket) {
  for (;;) {
    const Time now = now_();
    queue_.advance(now);
    const PacedQueue::State state = queue_.state(ticket);
    if (closed_ || state != PacedQueue::State::waiting) {
      queue_.withdraw(ticket, now);
      changed_.notify_all();
      if (closed_) return Outcome::closed;
      return state == PacedQueue::State::granted ? Outcome::granted : Outcome::refused;
    }
    // Another waiter's withdrawal or a release may hand a token over sooner than the bucket
    // refills: each wakes every waiter.
    const std::optional<Time> next = queue_.next_decision(now);
    changed_.wait_for(lock, next ? *next - now : Clock::duration(std::chrono::milliseconds(100)));
  }
}

}  // namespace vellix_core
