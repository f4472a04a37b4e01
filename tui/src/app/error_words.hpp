// How the screen's message log words a broker failure: what happened, read from the error's
// cause, then the core's own text ("not found: Contract details failed: ..."), so that a
// refusal, a time-out or a lost link never reads as a configuration error.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vellix_tui {

// "refused by the broker", "timed out", "disconnected", ...
[[nodiscard]] std::string_view cause_words(vellix_core::Error::Cause cause);

// "{cause words}: {text}"; the live account guard keeps its own sentence.
[[nodiscard]] std::string log_words(const vellix_core::Error& error);

}  // namespace vellix_tui
