#include "broker/reconnect_lines.hpp"

#include <fmt/format.h>

namespace vellix_core::broker {

std::string reconnecting_line(const event::Reconnecting& r) {
  // Rounded up: "in 0 s" would read as an attempt already made.
  const std::int64_t seconds = (r.next_attempt_ms + 999) / 1000;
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
