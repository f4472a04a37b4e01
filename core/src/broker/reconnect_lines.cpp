#include "broker/reconnect_lines.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vellix_core::broker {

std::string reconnecting_line(const event::Reconnecting& r) {
  // To the nearest second, but never "in 0 s", which would read as an attempt already made.
  const std::int64_t seconds = std::max<std::int64_t>(1, (r.next_attempt_ms + 500) / 1000);
  if (r.attempt <= 1) {
    return fmt::format("Connection lost: {}; reconnecting in {} s (attempt 1)", r.reason, seconds);
  }
  return fmt::format("Reconnect attempt {} failed: {}; next in {} s (attempt {})", r.attempt - 1, r.reason, seconds,
                     r.attempt);
}

std::string reconnect_stopped_line(const event::ReconnectStopped& stopped) {
  return fmt::format("Reconnecting stopped: {}", stopped.reason);
}

}  // namespace vellix_core::broker
