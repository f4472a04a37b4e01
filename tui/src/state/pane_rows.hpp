// The rows of each pane, in screen order, by what they point at: one place decides which
// rows exist, so the view model and the selection never disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/screen_state.hpp"

namespace vellix_tui {

// The log is a pane too: Tab reaches it, but its lines are no rows of a symbol (see
// LogCursor), so it has no RowKeys.
enum class Pane : std::uint8_t { watchlist, positions, orders, log };
inline constexpr int kPaneCount = 4;

struct RowKey {
  std::string key;     // the symbol, or the order id in the orders pane
  std::string symbol;  // what the row focuses
  std::size_t index = 0;  // into the AppState list it comes from (positions, orders)
};

// Watchlist: the watched symbols. Positions: every position. Orders: the working orders of
// the current account. Log: none.
[[nodiscard]] std::vector<RowKey> pane_rows(const ScreenState& state, Pane pane);

}  // namespace vellix_tui
