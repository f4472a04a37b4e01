/*
 * Turns the ways a wait can finish into a ListenEnd, running the handler on the calling thread, so
 * a slow handler delays the next look at the clock.
 */
#include "listen_loop.hpp"

namespace vellix_cli {

using vellix_core::RecvStatus;

ListenEnd listen_until(vellix_core::Receiver<vellix_core::broker::BrokerEvent>& events,
                       std::chrono::steady_clock::time_point deadline,
                       const std::function<Heard(vellix_core::broker::BrokerEvent&)>& on_event) {
  vellix_core::broker::BrokerEvent ev;
  // The clock is read before each receive, so events already queued cannot keep the loop going
  // past the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    const RecvStatus status = events.recv_until(deadline, ev);
    if (status == RecvStatus::Timeout) return ListenEnd::deadline_passed;
    if (status == RecvStatus::Closed) return ListenEnd::channel_closed;
    if (on_event(ev) == Heard::stop) return ListenEnd::stopped;
  }
  return ListenEnd::deadline_passed;
}

}  // namespace vellix_cli
