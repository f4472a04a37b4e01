// What changed while a session was away: the orders and positions before the gap against the
// fresh snapshot after it, and the fills the broker's executions show for orders that left, as
// lines a trader reads ("order 12 FILLED 100 AAPL @ 181.05",
// "position AAPL 0 → 100"), and the one line that sums up the gap.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "broker/state.hpp"

namespace vellix_core::reconnect {

// One line per change, orders first (in the order the state held them), then positions. A
// stop that left while its position stayed as it was is named as such: nothing put it back.
// An order that left with a fill in `fills` is named with what filled of it; without one it
// may have filled or been cancelled.
[[nodiscard]] std::vector<std::string> gap_changes(const state::AppState& before,
                                                   const state::AppState& after,
                                                   const std::vector<broker::OrderFill>& fills = {});

// "While disconnected (2 min 14 s): order 12 FILLED ...; position AAPL 0 → 100", or
// "While disconnected (3 s): nothing changed".
[[nodiscard]] std::string gap_summary(std::chrono::milliseconds gap,
                                      const std::vector<std::string>& changes);

// "45 s", "2 min 14 s", "1 h 3 min".
[[nodiscard]] std::string gap_duration(std::chrono::milliseconds gap);

}  // namespace vellix_core::reconnect
