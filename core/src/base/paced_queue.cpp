#include "base/paced_queue.hpp"

#include <algorithm>
#include <cmath>

namespace vellix_core {

namespace {
// Tokens are fractions of a second's worth of rate: a sum of many refills may land a hair
// below the whole token it stands for.
constexpr double kWhole = 1.0 - 1e-9;
}  // namespace

PacedQueue::PacedQueue(double rate, double depth, Time start)
    : rate_(rate), depth_(std::max(1.0, depth)), tokens_(std::max(1.0, depth)), refilled_(start) {}

void PacedQueue::refill(Time now) {
  if (now <= refilled_) return;
  const double seconds = std::chrono::duration<double>(now - refilled_).count();
  tokens_ = std::min(depth_, tokens_ + seconds * rate_);
  refilled_ = now;
}

PacedQueue::Ticket PacedQueue::enqueue(PaceLane which, Time now, std::optional<Time> deadline) {
  // The bucket is brought up to `now` first: a token it held before is not spent in the past.
  advance(now);
  const Ticket ticket = next_ticket_++;
  lane(which).push_back({ticket, deadline});
  advance(now);
  return ticket;
}

// Each waiter is served at the instant its token comes, however late advance() runs, and the
// bucket refills from that instant: how often the caller looks changes nothing.
void PacedQueue::advance(Time now) {
  const auto refuse_before = [&](Time when, bool inclusive) {
    for (auto* queue : {&first_, &second_}) {
      std::erase_if(*queue, [&](const Waiting& w) {
        if (!w.deadline || (inclusive ? *w.deadline > when : *w.deadline >= when)) return false;
        decided_[w.ticket] = State::refused;
        return true;
      });
    }
  };
  while (!first_.empty() || !second_.empty()) {
    Time served = refilled_;
    if (tokens_ < kWhole) {
      served = refilled_ + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>((1.0 - tokens_) / rate_));
      if (served > now) break;
      tokens_ = 1.0;
      refilled_ = served;
    }
    // A waiter whose deadline passed before the token came was refused at its deadline.
    refuse_before(served, false);
    if (first_.empty() && second_.empty()) break;
    auto& queue = first_.empty() ? second_ : first_;
    decided_[queue.front().ticket] = State::granted;
    queue.pop_front();
    tokens_ -= 1.0;
  }
  refill(now);
  refuse_before(now, true);
}

PacedQueue::State PacedQueue::state(Ticket ticket) const {
  if (auto found = decided_.find(ticket); found != decided_.end()) return found->second;
  for (const auto* queue : {&first_, &second_}) {
    if (std::any_of(queue->begin(), queue->end(), [&](const Waiting& w) { return w.ticket == ticket; })) {
      return State::waiting;
    }
  }
  return State::unknown;
}

void PacedQueue::withdraw(Ticket ticket, Time now, bool unused) {
  // Up to `now` first: the others waiting are served at their own instants, not the refund's.
  advance(now);
  if (auto found = decided_.find(ticket); found != decided_.end()) {
    if (found->second == State::granted && unused) tokens_ = std::min(depth_, tokens_ + 1.0);
    decided_.erase(found);
  }
  for (auto* queue : {&first_, &second_}) {
    std::erase_if(*queue, [&](const Waiting& w) { return w.ticket == ticket; });
  }
  advance(now);
}

std::optional<PacedQueue::Time> PacedQueue::next_decision(Time now) const {
  if (first_.empty() && second_.empty()) return std::nullopt;
  // Left waiting by advance(), so the bucket holds less than a token.
  Time next = refilled_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>((1.0 - tokens_) / rate_));
  // A refill rounded down would wake a hair early and find no token: one tick later is enough.
  next = std::max(now, next + Clock::duration(1));
  for (const auto* queue : {&first_, &second_}) {
    for (const Waiting& w : *queue) {
      if (w.deadline) next = std::min(next, std::max(now, *w.deadline));
    }
  }
  return next;
}

}  // namespace vellix_core
