// Building and drawing the chart pane.
#include "view/chart.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/utf8_cells.hpp"
#include "view/figures.hpp"

namespace vellix_tui {

namespace {

// Rising and falling bodies differ in shape, not only in colour; each line kind has its own
// dash, and a label that names it.
struct ChartGlyphs {
  char32_t rising;
  char32_t falling;
  char32_t wick;
  char32_t order_line;
  char32_t cost_line;
  char32_t stop_line;
};

const ChartGlyphs& chart_glyphs(const Glyphs& glyphs) {
  static constexpr ChartGlyphs kUtf8{U'▒', U'█', U'│', U'╌', U'═', U'×'};
  static constexpr ChartGlyphs kAscii{U'+', U'#', U'|', U'-', U'=', U'x'};
  return &glyphs == &utf8_glyphs() ? kUtf8 : kAscii;
}

std::string line_label(const ChartLine& line) {
  switch (line.kind) {
    case ChartLine::Kind::cost_basis: return "COST";
    case ChartLine::Kind::stop: return "STOP";
    case ChartLine::Kind::order: break;
  }
  std::string label = line.side;
  if (line.quantity) label += (label.empty() ? "" : " ") + quantity_text(line.quantity);
  if (!line.type.empty()) label += " " + line.type;
  if (!line.id.empty()) label += " " + line.id;
  return label;
}

std::string clock_text(std::int64_t unix_seconds, bool utc) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  if (utc) {
    ::gmtime_r(&t, &parts);
  } else {
    ::localtime_r(&t, &parts);
  }
  return fmt::format("{:02}:{:02}", parts.tm_hour, parts.tm_min);
}

// Price to plot row: the top row is `high`, the bottom `low`.
struct Scale {
  double high = 0;
  double low = 0;
  int rows = 1;

  int row_of(double price) const {
    const double span = high - low;
    const double at = span > 0 ? (high - price) / span * (rows - 1) : (rows - 1) / 2.0;
    return std::clamp(static_cast<int>(std::lround(at)), 0, rows - 1);
  }
  double price_at(int row) const {
    return rows > 1 ? high - (high - low) * row / (rows - 1) : high;
  }
};

Role line_role(ChartLine::Kind kind) {
  switch (kind) {
    case ChartLine::Kind::order: return Role::warning;
    case ChartLine::Kind::cost_basis: return Role::title;
    case ChartLine::Kind::stop: return Role::alert;
  }
  return Role::normal;
}

char32_t line_glyph(const ChartGlyphs& g, ChartLine::Kind kind) {
  switch (kind) {
    case ChartLine::Kind::order: return g.order_line;
    case ChartLine::Kind::cost_basis: return g.cost_line;
    case ChartLine::Kind::stop: return g.stop_line;
  }
  return g.order_line;
}

}  // namespace

ChartView build_chart(const ScreenState& state, const std::optional<std::string>& focus, bool utc_times) {
  ChartView chart;
  chart.shown = true;
  chart.utc_times = utc_times;
  if (!focus) {
    chart.title = "Chart";
    chart.empty_text = "No symbol focused: / adds one";
    return chart;
  }
  const ChartData data = chart_data(state, *focus);
  chart.title = fmt::format("Chart {} 1 min", *focus);
  if (auto instrument = state.instrument_of(*focus)) chart.precision = instrument->precision;
  if (data.candles) {
    const auto& all = data.candles->candles();
    const std::size_t first = all.size() > kChartColumns ? all.size() - kChartColumns : 0;
    chart.candles.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  }
  for (const ChartLine& line : data.lines) chart.lines.push_back({line.kind, line.price, line_label(line)});
  chart.empty_text = fmt::format("Waiting for {}'s first price", *focus);
  return chart;
}

void draw_chart(Grid& grid, const ChartView& chart, ChartBox box, const Glyphs& glyphs) {
  if (box.width <= 0 || box.height <= 0) return;
  int x = box.x + grid.put(box.x, box.y, "  ", Role::title);
  x += grid.put(x, box.y, chart.title, Role::title, box.x + box.width - x) + 1;
  for (; x < box.x + box.width; ++x) grid.put_char(x, box.y, glyphs.rule, Role::dim);
  const int rows = box.height - 2;  // under the title, above the time axis
  if (rows < 2) return;
  if (chart.candles.empty()) {
    grid.put(box.x + 2, box.y + 1, chart.empty_text, Role::dim, box.width - 2);
    return;
  }

  // The price axis on the right, as wide as its widest price.
  // The range covers every minute the box could show: the axis's width, which decides how
  // many columns are left, depends on the range, so never the other way round.
  double high = chart.candles.back().high;
  double low = chart.candles.back().low;
  const std::int64_t reach = chart.candles.back().minute - static_cast<std::int64_t>(box.width) * 60;
  for (auto it = chart.candles.rbegin(); it != chart.candles.rend() && it->minute > reach; ++it) {
    high = std::max(high, it->high);
    low = std::min(low, it->low);
  }
  if (high == low) {
    const double pad = std::max(std::abs(high) * 0.001, 0.01);
    high += pad;
    low -= pad;
  }
  // A line near the candles widens the range to take it in; one further off than the
  // candles' own span would flatten them, so it is named at the edge it lies beyond instead.
  const double span = high - low;
  const double near_high = high + span;
  const double near_low = low - span;
  const auto in_range = [&](double price) { return price >= near_low && price <= near_high; };
  for (const auto& line : chart.lines) {
    if (!in_range(line.price)) continue;
    high = std::max(high, line.price);
    low = std::min(low, line.price);
  }
  const Scale scale{high, low, rows};
  int axis_width = 0;
  for (int r = 0; r < rows; ++r) {
    axis_width = std::max(axis_width, cell_width(price_text(scale.price_at(r), chart.precision)));
  }
  for (const auto& line : chart.lines) {
    if (in_range(line.price)) axis_width = std::max(axis_width, cell_width(price_text(line.price, chart.precision)));
  }
  // A margin, the plot, a space, the axis's rule, a space, the prices.
  const int plot_x = box.x + 1;
  const int plot_width = box.width - axis_width - 4;
  if (plot_width < 4) return;
  const int rule_x = plot_x + plot_width + 1;
  const int axis_x = rule_x + 2;
  const int top = box.y + 1;

  // One column a minute, the newest candle at the right edge; a minute without a price is a gap.
  const ChartGlyphs& g = chart_glyphs(glyphs);
  const std::int64_t newest = chart.candles.back().minute;
  const std::int64_t oldest_shown = newest - static_cast<std::int64_t>(plot_width - 1) * 60;
  for (auto it = chart.candles.rbegin(); it != chart.candles.rend() && it->minute >= oldest_shown; ++it) {
    const int column = plot_x + plot_width - 1 - static_cast<int>((newest - it->minute) / 60);
    const bool rising = it->close >= it->open;
    const Role role = rising ? Role::gain : Role::loss;
    for (int r = scale.row_of(it->high); r <= scale.row_of(it->low); ++r) grid.put_char(column, top + r, g.wick, role);
    const int body_top = scale.row_of(std::max(it->open, it->close));
    const int body_bottom = scale.row_of(std::min(it->open, it->close));
    for (int r = body_top; r <= body_bottom; ++r) {
      grid.put_char(column, top + r, rising ? g.rising : g.falling, role);
    }
  }

  // The axis: a price every fourth row, the lines' own prices at theirs.
  std::vector<bool> taken(static_cast<std::size_t>(rows), false);
  int above = 0;
  int below = 0;
  for (const auto& line : chart.lines) {
    if (!in_range(line.price)) {
      // Off the chart: its label, price and direction at that edge, no line and no axis price.
      const bool is_above = line.price > high;
      const int r = is_above ? std::min(above++, rows - 1) : std::max(rows - 1 - below++, 0);
      const std::string text = fmt::format("{} {} {}", line.label, price_text(line.price, chart.precision),
                                           is_above ? "above" : "below");
      grid.put(plot_x, top + r, text, line_role(line.kind), plot_width);
      continue;
    }
    const int r = scale.row_of(line.price);
    taken[static_cast<std::size_t>(r)] = true;
    for (int cx = plot_x; cx < plot_x + plot_width; ++cx) {
      if (grid.at(cx, top + r).ch == U' ') grid.put_char(cx, top + r, line_glyph(g, line.kind), line_role(line.kind));
    }
    // At the left, over the oldest minutes: the newest candles stay in sight.
    grid.put(plot_x, top + r, line.label, line_role(line.kind), plot_width);
    grid.put(axis_x, top + r, price_text(line.price, chart.precision), line_role(line.kind));
  }
  for (int r = 0; r < rows; ++r) {
    grid.put_char(rule_x, top + r, glyphs.separator, Role::dim);
    // The bottom row's price too, unless the last one is just above it.
    const bool labelled = r % 4 == 0 || (r == rows - 1 && r % 4 >= 2);
    if (taken[static_cast<std::size_t>(r)] || !labelled) continue;
    grid.put(axis_x, top + r, price_text(scale.price_at(r), chart.precision), Role::label);
  }

  // The time axis: the minutes of the plot's two edges (one column a minute, so the left
  // edge's minute may be older than the first candle).
  const int time_y = top + rows;
  grid.put(plot_x, time_y, clock_text(oldest_shown, chart.utc_times), Role::dim);
  const std::string last = clock_text(newest, chart.utc_times);
  grid.put(plot_x + plot_width - cell_width(last), time_y, last, Role::dim);
}

}  // namespace vellix_tui
