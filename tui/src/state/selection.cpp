// Moving the selection over rows that may have changed since the last key.
#include "state/selection.hpp"

#include <algorithm>

namespace vellix_tui {

std::optional<std::size_t> Selection::row_in(Pane p, const std::vector<RowKey>& rows) const {
  const auto& key = held_in(p);
  if (!key) return std::nullopt;
  auto it = std::find_if(rows.begin(), rows.end(), [&](const RowKey& r) { return r.key == *key; });
  if (it == rows.end()) return std::nullopt;
  return static_cast<std::size_t>(it - rows.begin());
}

void move_selection(Selection& selection, const std::vector<RowKey>& rows, int delta) {
  if (rows.empty()) return;
  const auto last = static_cast<long>(rows.size()) - 1;
  long index = 0;
  if (auto current = selection.row_in(selection.pane, rows)) {
    index = std::clamp(static_cast<long>(*current) + delta, 0L, last);
  } else {
    index = delta < 0 ? last : 0;
  }
  const RowKey& row = rows[static_cast<std::size_t>(index)];
  selection.held[static_cast<std::size_t>(selection.pane)] = row.key;
  selection.focus = row.symbol;
}

void enter_pane(Selection& selection, Pane pane, const std::vector<RowKey>& rows) {
  selection.pane = pane;
  // Reading the log leaves the focus where it was.
  if (pane == Pane::log) return;
  auto index = selection.row_in(pane, rows);
  if (!index) {
    if (rows.empty()) return;
    index = 0;
    selection.held[static_cast<std::size_t>(pane)] = rows.front().key;
  }
  selection.focus = rows[*index].symbol;
}

std::optional<std::size_t> log_index(const LogCursor& cursor, const std::deque<LogEntry>& entries) {
  if (entries.empty()) return std::nullopt;
  const std::size_t last = entries.size() - 1;
  if (!cursor.number) return last;
  const std::uint64_t first = entries.front().number;
  if (*cursor.number <= first) return 0;
  return std::min<std::size_t>(static_cast<std::size_t>(*cursor.number - first), last);
}

void move_log_cursor(LogCursor& cursor, const std::deque<LogEntry>& entries, long delta) {
  const auto index = log_index(cursor, entries);
  if (!index) return;
  const long last = static_cast<long>(entries.size()) - 1;
  const long moved = std::clamp(static_cast<long>(*index) + delta, 0L, last);
  if (moved == last) {
    cursor.number.reset();
  } else {
    cursor.number = entries[static_cast<std::size_t>(moved)].number;
  }
}

void log_cursor_to_oldest(LogCursor& cursor, const std::deque<LogEntry>& entries) {
  if (entries.size() < 2) {
    cursor.number.reset();
    return;
  }
  cursor.number = entries.front().number;
}

void focus_watched(Selection& selection, const std::string& symbol) {
  selection.pane = Pane::watchlist;
  selection.held[static_cast<std::size_t>(Pane::watchlist)] = symbol;
  selection.focus = symbol;
}

}  // namespace vellix_tui
