#include "connect/backoff.hpp"

#include <algorithm>
#include <array>

namespace vellix_core::reconnect {

namespace {
constexpr std::array<std::int64_t, 6> kSteps = {1, 2, 4, 8, 16, 30};
}  // namespace

std::chrono::milliseconds base_reconnect_delay(std::int64_t attempt) {
  const std::int64_t index = std::clamp<std::int64_t>(attempt - 1, 0, kSteps.size() - 1);
  return std::chrono::seconds(kSteps[static_cast<std::size_t>(index)]);
}

std::chrono::milliseconds reconnect_delay(std::int64_t attempt, double jitter) {
  const double clamped = std::clamp(jitter, 0.0, 1.0);
  const double factor = 1.0 - kJitterSpread + 2 * kJitterSpread * clamped;
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(static_cast<double>(base_reconnect_delay(attempt).count()) * factor));
}

}  // namespace vellix_core::reconnect
