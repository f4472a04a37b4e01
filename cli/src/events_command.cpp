#include "events_command.hpp"

#include <signal.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "broker/broker_event_json.hpp"
#include "command_result.hpp"
#include "broker/reconnect_lines.hpp"
#include "json_output.hpp"
#include "listen_loop.hpp"

namespace vellix_cli {

namespace {

namespace broker = vellix_core::broker;

sigset_t interrupt_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Takes a pending SIGINT or SIGTERM, if one is waiting, without blocking.
bool interrupt_pending() {
  const sigset_t set = interrupt_signals();
  const timespec now{0, 0};
  // A zero timeout makes this a poll: it gives the signal number and consumes that signal, or -1
  // when none is waiting, which counts as not interrupted.
  return sigtimedwait(&set, nullptr, &now) > 0;
}

}  // namespace

void block_interrupts() {
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// Prints every event until the time is up, an interrupt, or the stream closes.
ExitStatus print_events(const EventsArgs& args, vellix_core::Receiver<broker::BrokerEvent>& events,
                        broker::BrokerHandle* handle, Output& out, Output& err) {
  // Subscribed after the stream started, so no first quote can be missed.
  if (!args.symbols.empty()) {
    if (handle == nullptr) return report_failure(Command::events, "the session has no broker handle", err);
    auto subscribed = handle->subscribe_quotes(args.symbols);
    if (!subscribed) return report_failure(Command::events, subscribed.error(), err);
  }
  println(err, "Listening for broker events{}{}...",
          args.seconds ? fmt::format(" for {} s", *args.seconds) : std::string(" until interrupted"),
          args.reconnect ? ", reconnecting when the connection is lost" : "");

  using clock = std::chrono::steady_clock;
  // Far beyond any session, and far from where the clock's arithmetic overflows.
  constexpr std::int64_t kLongestListen = std::int64_t{10} * 365 * 24 * 3600;
  const auto end = clock::now() + std::chrono::seconds(std::min(args.seconds.value_or(kLongestListen), kLongestListen));
  std::optional<std::string> gave_up;
  while (!interrupt_pending()) {
    const auto now = clock::now();
    if (now >= end) break;
    const ListenEnd ended = listen_until(events, std::min(end, now + kInterruptCheck), [&](broker::BrokerEvent& event) {
      print_json_line(broker::to_json_value(event), out);
      if (const auto* stopped = std::get_if<broker::event::ReconnectStopped>(&event)) {
        gave_up = vellix_core::broker::reconnect_stopped_line(*stopped);
      }
      return out.ok() ? Heard::keep_listening : Heard::stop;
    });
    if (ended == ListenEnd::stopped) return ExitStatus::failure;
    if (ended == ListenEnd::channel_closed) {
      return report_failure(Command::events, gave_up.value_or("the broker's event stream ended"), err);
    }
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

}  // namespace

ExitStatus events_command(const EventsArgs& args, broker::BrokerSession session, Output& out, Output& err,
                          std::optional<vellix_core::reconnect::SupervisorOptions> supervise) {
  if (!session.streamer) return report_failure(Command::events, "the session has no event stream", err);
  if (supervise && session.handle) {
    vellix_core::reconnect::Supervisor supervisor(std::move(session), std::move(*supervise));
    auto events = supervisor.start();
    if (!events) return report_failure(Command::events, events.error(), err);
    return print_events(args, *events, supervisor.handle().get(), out, err);
  }
  auto stream = broker::start(std::move(session.streamer));
  if (!stream) return report_failure(Command::events, stream.error(), err);
  return print_events(args, stream->events, session.handle.get(), out, err);
}

}  // namespace vellix_cli
