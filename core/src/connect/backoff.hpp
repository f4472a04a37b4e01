// The wait before each reconnect attempt: 1, 2, 4, 8, 16, 30 s, then every 30 s, each spread
// by up to a tenth either way so that clients cut off together do not all come back together.
#pragma once

#include <chrono>
#include <cstdint>

namespace vellix_core::reconnect {

// The longest wait the jitter can make of an attempt's delay, over its base.
inline constexpr double kJitterSpread = 0.1;

// The base delay of attempt `attempt` (1 is the first after the loss).
[[nodiscard]] std::chrono::milliseconds base_reconnect_delay(std::int64_t attempt);

// The delay with jitter: `jitter` in [0, 1) maps to a factor from 0.9 to 1.1 of the base.
[[nodiscard]] std::chrono::milliseconds reconnect_delay(std::int64_t attempt, double jitter);

}  // namespace vellix_core::reconnect
