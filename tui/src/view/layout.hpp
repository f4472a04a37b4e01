// Where everything goes, for any terminal size: draws a ViewModel into a Grid.
//
// Header lines on top, the key bar at the bottom, the message log above it, and the three
// panes in between: stacked on a narrow terminal, watchlist beside positions and orders on a
// wide one. With the chart shown, it stands beside the watchlist on a wide terminal (positions
// and orders under both) and under the watchlist on a narrow one. The log, when it is the pane
// in use, takes half the room. Below the minimum size only a centred message says what size is
// needed.
#pragma once

#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {

inline constexpr int kMinWidth = 80;
inline constexpr int kMinHeight = 24;
// From this width the watchlist stands beside the positions and orders.
inline constexpr int kSideBySideWidth = 150;
// From this width the chart is shown unless `g` hid it, beside the watchlist.
inline constexpr int kChartBesideWidth = 160;

// What the drawing decided that the keys need: how many log lines are in sight, the page
// that PgUp and PgDn move.
struct DrawnScreen {
  int log_lines = 0;
};

DrawnScreen draw_screen(const ViewModel& view, Grid& grid, const Glyphs& glyphs);

}  // namespace vellix_tui
