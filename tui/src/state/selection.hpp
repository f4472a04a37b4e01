// The selected row of each pane, held by what it points at (a symbol, an order id), never by
// row number: rows move as orders fill and lists change, and the selection moves with them.
// The focused symbol is kept apart, so a selected row that disappears leaves the focus on
// its symbol.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "state/pane_rows.hpp"

namespace vellix_tui {

struct Selection {
  Pane pane = Pane::watchlist;
  std::array<std::optional<std::string>, kPaneCount> held;  // row key per pane
  std::optional<std::string> focus;                          // the focused symbol

  [[nodiscard]] const std::optional<std::string>& held_in(Pane p) const {
    return held[static_cast<std::size_t>(p)];
  }
  // The row index of the selection in `rows`, when that row is still there.
  [[nodiscard]] std::optional<std::size_t> row_in(Pane p, const std::vector<RowKey>& rows) const;
};

// Moves the selection of the current pane by `delta` rows (clamped at the ends). A selection
// whose row went away starts again from the first row (down) or the last (up).
void move_selection(Selection& selection, const std::vector<RowKey>& rows, int delta);

// Makes `pane` current; its held row (or its first row) becomes the focus when present.
void enter_pane(Selection& selection, Pane pane, const std::vector<RowKey>& rows);

// Selects and focuses `symbol` in the watchlist.
void focus_watched(Selection& selection, const std::string& symbol);

}  // namespace vellix_tui
