#include "risk/clock.hpp"

#include <charconv>
#include <chrono>
#include <cstdlib>

namespace vellix_core::risk {

std::optional<std::int64_t> parse_debug_now(std::string_view text) noexcept {
  std::int64_t seconds = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, seconds);
  if (text.empty() || failure != std::errc() || stop != end) return std::nullopt;
  return seconds;
}

std::int64_t now_unix() noexcept {
  // A fixed instant, not a moving one: the debug flag names the moment the program starts in
  // and the clock then runs on from it, so waits and time-outs keep their lengths.
  static const std::optional<std::int64_t> debug_start = [] {
    const char* text = std::getenv("VELLIX_DEBUG_NOW");
    return text != nullptr ? parse_debug_now(text) : std::nullopt;
  }();
  static const auto started = std::chrono::steady_clock::now();
  if (debug_start) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    return *debug_start + std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  }
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vellix_core::risk
