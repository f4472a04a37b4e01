#include "ibkr/heartbeat.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/debug.hpp"

namespace vellix_core::ibkr {

namespace {

using Clock = std::chrono::steady_clock;
namespace event = broker::event;

event::ConnectionHealth heartbeat_health(event::ConnectionHealthState state, std::string text) {
  return event::ConnectionHealth{state, std::move(text), event::HealthSubject::heartbeat, {}};
}

void beat(tws::Stream<std::int64_t>& answers, const IbkrHandle& handle, const Sender<broker::BrokerEvent>& events) {
  const Timing& timing = handle.timing();
  const auto& shutdown = *handle.shutdown_flag();
  auto next_request = Clock::now();
  // Since the oldest request not answered yet; any answer means TWS is reading again.
  bool waiting = false;
  Clock::time_point waiting_since{};
  bool degraded = false;
  while (!shutdown.load() && events.receiver_alive()) {
    const auto now = Clock::now();
    if (now >= next_request) {
      auto client = handle.client();
      if (!client || !(*client)->connected()) return;
      if (auto sent = (*client)->request_current_time(); !sent) return;  // the connection ended
      if (!waiting) waiting_since = now;
      waiting = true;
      next_request = now + timing.heartbeat_period;
    }
    if (waiting && !degraded && now - waiting_since >= timing.heartbeat_bound) {
      degraded = true;
      if (!events.send(heartbeat_health(event::ConnectionHealthState::Lost,
                                        fmt::format("TWS has not answered the heartbeat for {}",
                                                    describe_wait(timing.heartbeat_bound))))) {
        return;
      }
    }
    auto wake = std::min(next_request, Clock::now() + timing.poll_slice);
    if (waiting && !degraded) wake = std::min(wake, waiting_since + timing.heartbeat_bound);
    auto answer = answers.next_until(wake);
    if (!answer) {
      if (answers.timed_out()) continue;
      return;  // the connection ended
    }
    waiting = false;
    if (degraded) {
      degraded = false;
      if (!events.send(heartbeat_health(event::ConnectionHealthState::Restored, "TWS answers the heartbeat again"))) {
        return;
      }
    }
  }
}

}  // namespace

void start_heartbeat(const std::shared_ptr<IbkrHandle>& handle, const Sender<broker::BrokerEvent>& events) {
  auto client = handle->client();
  if (!client) return;
  auto answers = (*client)->current_times();
  client->reset();
  if (!answers) {
    debug::print_line("[ibkr] cannot start the heartbeat: {}", answers.error().text());
    return;
  }
  try {
    std::thread([handle, events, answers = std::move(*answers)]() mutable {
      beat(answers, *handle, events);
      const bool let_go = !events.receiver_alive();
      answers.cancel();
      if (!let_go) debug::print_line("[ibkr] heartbeat thread exited");
    }).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start the heartbeat thread: {}", error.what());
  }
}

}  // namespace vellix_core::ibkr
