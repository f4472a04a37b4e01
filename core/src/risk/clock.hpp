// The wall clock the daily loss lock reads, which a test of the programs may set: the debug
// variable VELLIX_DEBUG_NOW (whole seconds since the Unix epoch) is the time of the first
// call, and the clock runs on from there, so a program can be started on another day.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellix_core::risk {

// VELLIX_DEBUG_NOW when it is set to a whole number of seconds, else the system's time.
[[nodiscard]] std::int64_t now_unix() noexcept;

// The seconds of VELLIX_DEBUG_NOW's text: decimal digits with an optional leading '-';
// nothing for any other text.
[[nodiscard]] std::optional<std::int64_t> parse_debug_now(std::string_view text) noexcept;

}  // namespace vellix_core::risk
