// The chart pane: the focused symbol's one-minute candles with a price axis, and a labelled
// line for each price the trader's book has there (working orders, cost basis, stop). Lines
// and candles differ by glyph and label as well as colour, so the mono theme reads alike.
//
//   view.chart = build_chart(state, keyboard.selection.focus, options.utc_times);
//   draw_chart(grid, view.chart, {x, y, width, height}, glyphs);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/candles.hpp"
#include "state/chart_data.hpp"
#include "state/screen_state.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"

namespace vellix_tui {

// The most candles any terminal shows: a chart keeps no more than this in its view.
inline constexpr std::size_t kChartColumns = 400;
// Fewer rows than this and the chart is not drawn: no room for an axis worth reading.
inline constexpr int kChartMinRows = 6;

struct ChartLineView {
  ChartLine::Kind kind = ChartLine::Kind::order;
  double price = 0;
  std::string label;  // "BUY 100.0 LMT 12", "COST", "STOP"
};

struct ChartView {
  bool shown = false;
  std::string title;
  std::vector<Candle> candles;  // the newest kChartColumns, oldest first
  std::vector<ChartLineView> lines;
  std::optional<int> precision;
  bool utc_times = false;
  std::string empty_text;
};

[[nodiscard]] ChartView build_chart(const ScreenState& state, const std::optional<std::string>& focus,
                                    bool utc_times);

struct ChartBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

void draw_chart(Grid& grid, const ChartView& chart, ChartBox box, const Glyphs& glyphs);

}  // namespace vellix_tui
