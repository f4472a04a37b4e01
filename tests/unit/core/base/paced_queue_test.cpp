// The paced queue replayed on a clock of its own: how many requests each rate lets through by
// when, the first lane served ahead of the second, a deadline that refuses, and a reservation
// that holds its place or gives its token back.
#include <gtest/gtest.h>

#include <vector>

#include "base/paced_queue.hpp"

namespace vellix_core {
namespace {

using Time = PacedQueue::Time;
using State = PacedQueue::State;

const Time t0{};
Time at(double seconds) {
  return t0 + std::chrono::duration_cast<PacedQueue::Clock::duration>(std::chrono::duration<double>(seconds));
}

// As the waiters see it: the queue looked at every millisecond.
void run_until(PacedQueue& q, double from, double to) {
  for (double t = from; t < to; t += 0.001) q.advance(at(t));
  q.advance(at(to));
}

int granted(const PacedQueue& q, const std::vector<PacedQueue::Ticket>& tickets) {
  int n = 0;
  for (auto t : tickets) n += q.state(t) == State::granted ? 1 : 0;
  return n;
}

TEST(PacedQueue, LetsThroughTheBurstThenOneAtEachRatesInterval) {
  struct Case {
    double rate, depth, at;
    int granted;
  };
  const Case cases[] = {
      {5, 1, 0.0, 1},     {5, 1, 0.199, 1},  {5, 1, 0.2, 2},    {5, 1, 1.0, 6},     {5, 1, 2.0, 11},
      {0.5, 1, 1.99, 1},  {0.5, 1, 2.0, 2},  {1, 1, 0.999, 1},  {1, 1, 1.0, 2},     {40, 8, 0.0, 8},
      {40, 8, 0.024, 8},  {40, 8, 0.025, 9}, {40, 8, 1.0, 48},  {40, 8, 2.0, 88},
  };
  for (const Case& c : cases) {
    // Looked at every millisecond or once at the end: the same tokens go out.
    PacedQueue stepped(c.rate, c.depth, t0);
    PacedQueue once(c.rate, c.depth, t0);
    std::vector<PacedQueue::Ticket> tickets;
    for (int i = 0; i < 200; ++i) {
      tickets.push_back(stepped.enqueue(PaceLane::second, t0));
      (void)once.enqueue(PaceLane::second, t0);
    }
    run_until(stepped, 0, c.at);
    once.advance(at(c.at));
    EXPECT_EQ(granted(stepped, tickets), c.granted) << "rate " << c.rate << " depth " << c.depth << " at " << c.at;
    EXPECT_EQ(granted(once, tickets), c.granted) << "rate " << c.rate << " depth " << c.depth << " at " << c.at;
  }
}

TEST(PacedQueue, AQuietSpellRefillsNoMoreThanTheDepth) {
  PacedQueue q(5, 1, t0);
  std::vector<PacedQueue::Ticket> tickets;
  (void)q.enqueue(PaceLane::second, t0);
  for (int i = 0; i < 5; ++i) tickets.push_back(q.enqueue(PaceLane::second, at(60)));
  EXPECT_EQ(granted(q, tickets), 1);
  q.advance(at(60.2));
  EXPECT_EQ(granted(q, tickets), 2);
}

TEST(PacedQueue, TheFirstLaneOvertakesEveryWaiterInTheSecond) {
  PacedQueue q(5, 1, t0);
  const auto sent = q.enqueue(PaceLane::second, t0);
  const auto new1 = q.enqueue(PaceLane::second, t0);
  const auto new2 = q.enqueue(PaceLane::second, at(0.05));
  const auto cancel1 = q.enqueue(PaceLane::first, at(0.1));
  const auto cancel2 = q.enqueue(PaceLane::first, at(0.15));
  EXPECT_EQ(q.state(sent), State::granted);
  q.advance(at(0.2));
  EXPECT_EQ(q.state(cancel1), State::granted);
  EXPECT_EQ(q.state(new1), State::waiting);
  q.advance(at(0.4));
  EXPECT_EQ(q.state(cancel2), State::granted);
  EXPECT_EQ(q.state(new1), State::waiting);
  q.advance(at(0.6));
  EXPECT_EQ(q.state(new1), State::granted);
  EXPECT_EQ(q.state(new2), State::waiting);
}

TEST(PacedQueue, ADeadlineRefusesAWaiterThatGotNoTokenByIt) {
  struct Case {
    double rate;
    int ahead_in_first_lane;
    State at_deadline;
  };
  // At 1 a second the token comes with the deadline, and goes; cancels ahead take it.
  const Case cases[] = {
      {2, 0, State::granted}, {1, 0, State::granted}, {0.5, 0, State::refused}, {2, 1, State::granted},
      {2, 2, State::refused}, {1, 1, State::refused},
  };
  for (const Case& c : cases) {
    PacedQueue q(c.rate, 1, t0);
    (void)q.enqueue(PaceLane::second, t0);
    const auto held = q.enqueue(PaceLane::second, t0, at(1.0));
    for (int i = 0; i < c.ahead_in_first_lane; ++i) (void)q.enqueue(PaceLane::first, at(0.01));
    run_until(q, 0.01, 0.999);
    EXPECT_NE(q.state(held), State::refused);
    q.advance(at(1.0));
    EXPECT_EQ(q.state(held), c.at_deadline) << "rate " << c.rate << ", " << c.ahead_in_first_lane << " ahead";
  }
}

TEST(PacedQueue, AReservationHoldsItsPlaceAndGivesBackWhatItDidNotUse) {
  PacedQueue q(5, 1, t0);
  (void)q.enqueue(PaceLane::second, t0);  // the change's cancel
  const auto replacement = q.enqueue(PaceLane::first, t0);
  const auto new_order = q.enqueue(PaceLane::second, at(0.01));
  q.advance(at(0.2));
  EXPECT_EQ(q.state(replacement), State::granted);
  EXPECT_EQ(q.state(new_order), State::waiting);

  // The cancel was refused: the replacement's token, never used, goes to the new order.
  q.withdraw(replacement, at(0.25), /*unused=*/true);
  EXPECT_EQ(q.state(replacement), State::unknown);
  EXPECT_EQ(q.state(new_order), State::granted);

  // A reservation given up while still waiting leaves the queue and takes no token.
  const auto waiting = q.enqueue(PaceLane::first, at(0.25));
  const auto behind = q.enqueue(PaceLane::second, at(0.25));
  q.withdraw(waiting, at(0.3));
  q.advance(at(0.45));
  EXPECT_EQ(q.state(behind), State::granted);
}

TEST(PacedQueue, NextDecisionIsTheNextTokenOrTheEarliestDeadline) {
  PacedQueue q(2, 1, t0);
  EXPECT_FALSE(q.next_decision(t0).has_value());
  (void)q.enqueue(PaceLane::second, t0);
  const auto waiting = q.enqueue(PaceLane::second, t0);
  auto next = q.next_decision(at(0.1));
  ASSERT_TRUE(next.has_value());
  EXPECT_GE(*next, at(0.5));
  EXPECT_LT(*next, at(0.5001));
  q.advance(*next);
  EXPECT_EQ(q.state(waiting), State::granted);

  (void)q.enqueue(PaceLane::second, *next, at(0.7));
  next = q.next_decision(at(0.6));
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, at(0.7));
}

}  // namespace
}  // namespace vellix_core
