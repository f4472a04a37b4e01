// A screen as a grid of cells, each one character with a style role: layouts draw into it,
// tests read it back as text, and only the renderer copies it to the terminal.
//
//   Grid grid(80, 24);
//   grid.put(0, 0, "Equity", Role::label);
//   grid.row_text(0) == "Equity" + 74 spaces
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_cells.hpp"

namespace vellix_tui {

// What a cell means; themes give each role its colours.
enum class Role : std::uint8_t {
  normal,
  title,     // pane titles and the header
  label,     // column heads, figure names
  dim,       // times, ids, secondary text
  gain,      // a positive P&L (its sign is always shown too)
  loss,      // a negative P&L
  stale,     // data that may no longer be true
  warning,   // DEGRADED, delayed data
  alert,     // DISCONNECTED, errors
  selected,  // the selected row
  key,       // key names in the key bar
  count_,    // number of roles, not a role
};

struct Cell {
  char32_t ch = U' ';
  Role role = Role::normal;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class Grid {
 public:
  Grid() = default;
  Grid(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  // Writes UTF-8 `text` from (x, y), one cell per code point, cut at `max_width` cells and at
  // the right edge. Returns the number of cells written.
  int put(int x, int y, std::string_view text, Role role, int max_width = 1 << 20);
  void put_char(int x, int y, char32_t ch, Role role);
  // Gives every cell of the row range [x, x + width) the role, keeping the characters.
  void paint(int x, int y, int width, Role role);
  void fill(int x, int y, int width, int height, char32_t ch, Role role);

  const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * width_ + x)]; }

  // One row as UTF-8, trailing spaces kept; every row joined with '\n'.
  std::string row_text(int y) const;
  std::string text() const;

  friend bool operator==(const Grid&, const Grid&) = default;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace vellix_tui
