// The selected row of each pane, held by what it points at (a symbol, an order id), never by
// row number: rows move as orders fill and lists change, and the selection moves with them.
// The focused symbol is kept apart, so a selected row that disappears leaves the focus on
// its symbol.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "state/pane_rows.hpp"

namespace vellix_tui {

// The log pane's selected line, held by the line's number so it stays on its line while new
// lines come and old ones go. None: the newest line, following the log as it grows.
struct LogCursor {
  std::optional<std::uint64_t> number;
};

struct Selection {
  Pane pane = Pane::watchlist;
  std::array<std::optional<std::string>, kPaneCount> held;  // row key per pane
  std::optional<std::string> focus;                          // the focused symbol
  LogCursor log;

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

// The index in `entries` of the log's selected line (a line gone from the log's start
// selects the oldest); none when the log is empty.
[[nodiscard]] std::optional<std::size_t> log_index(const LogCursor& cursor,
                                                   const std::deque<LogEntry>& entries);
// Moves by `delta` lines, clamped at the ends; reaching the newest line follows it again.
void move_log_cursor(LogCursor& cursor, const std::deque<LogEntry>& entries, long delta);
void log_cursor_to_oldest(LogCursor& cursor, const std::deque<LogEntry>& entries);

// Selects and focuses `symbol` in the watchlist.
void focus_watched(Selection& selection, const std::string& symbol);

}  // namespace vellix_tui
