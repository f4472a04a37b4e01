#include "events_command.hpp"

#include <signal.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "broker/broker_event_json.hpp"
#include "command_result.hpp"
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
  return sigtimedwait(&set, nullptr, &now) > 0;
}

}  // namespace

void block_interrupts() {
  const sigset_t set = interrupt_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ExitStatus events_command(const EventsArgs& args, broker::BrokerSession session, Output& out,
                          Output& err) {
  if (!session.streamer) return report_failure(Command::events, "the session has no event stream", err);
  auto stream = broker::start(std::move(session.streamer));
  if (!stream) return report_failure(Command::events, stream.error(), err);
  // Subscribed after the stream started, so no first quote can be missed.
  if (!args.symbols.empty()) {
    if (!session.handle) return report_failure(Command::events, "the session has no broker handle", err);
    auto subscribed = session.handle->subscribe_quotes(args.symbols);
    if (!subscribed) return report_failure(Command::events, subscribed.error(), err);
  }
  println(err, "Listening for broker events{}...",
          args.seconds ? fmt::format(" for {} s", *args.seconds) : std::string(" until interrupted"));

  using clock = std::chrono::steady_clock;
  // Far beyond any session, and far from where the clock's arithmetic overflows.
  constexpr std::int64_t kLongestListen = std::int64_t{10} * 365 * 24 * 3600;
  const auto end = clock::now() + std::chrono::seconds(std::min(args.seconds.value_or(kLongestListen), kLongestListen));
  while (!interrupt_pending()) {
    const auto now = clock::now();
    if (now >= end) break;
    const ListenEnd ended = listen_until(stream->events, std::min(end, now + kInterruptCheck),
                                         [&](broker::BrokerEvent& event) {
                                           print_json_line(broker::to_json_value(event), out);
                                           return out.ok() ? Heard::keep_listening : Heard::stop;
                                         });
    if (ended == ListenEnd::stopped) return ExitStatus::failure;
    if (ended == ListenEnd::channel_closed) {
      return report_failure(Command::events, "the broker's event stream ended", err);
    }
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

}  // namespace vellix_cli
