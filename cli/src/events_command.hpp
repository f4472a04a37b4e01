// `vellix-cli events`: every broker event as one JSON line, for scripts, until the time asked
// for has passed or SIGINT / SIGTERM arrives (both a clean end, status 0, after the last whole
// line). A stream that closes first is a failure (status 1, one line on standard error).
// With --reconnect a lost connection is a gap, not an end: the supervisor's Reconnecting and
// Reconciled events are JSON lines like the others, and only a supervisor that gave up ends it.
#pragma once

#include <chrono>
#include <optional>

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "connect/supervisor.hpp"
#include "output.hpp"

namespace vellix_cli {

// How often the loop looks for a pending SIGINT or SIGTERM between events.
inline constexpr std::chrono::milliseconds kInterruptCheck{100};

// SIGINT and SIGTERM must already be blocked in every thread (block_interrupts, before the
// broker's threads start), so that they wait to be taken here instead of ending the process.
// `supervise` set: the session is kept across lost connections (--reconnect).
ExitStatus events_command(const EventsArgs& args, vellix_core::broker::BrokerSession session,
                          Output& out, Output& err,
                          std::optional<vellix_core::reconnect::SupervisorOptions> supervise = std::nullopt);

// Blocks SIGINT and SIGTERM in the calling thread and in the threads it starts afterwards.
void block_interrupts();

}  // namespace vellix_cli
