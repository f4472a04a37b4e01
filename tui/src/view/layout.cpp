// Laying out the panes and drawing their texts.
#include "view/layout.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vellix_tui {

namespace {

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Writes `text` into at most `width` cells, ending a cut text with the ellipsis.
int put_cut(Grid& grid, int x, int y, const std::string& text, Role role, int width,
            const Glyphs& glyphs, Align align = Align::left) {
  if (width <= 0) return 0;
  const int length = cell_width(text);
  if (length <= width) {
    const int start = align == Align::right ? x + width - length : x;
    return grid.put(start, y, text, role) + (start - x);
  }
  grid.put(x, y, text, role, width - 1);
  grid.put(x + width - 1, y, glyphs.ellipsis, role);
  return width;
}

// Pieces joined by `gap` on one line.
void put_pieces(Grid& grid, int y, const std::vector<Text>& pieces, const std::string& gap,
                const Glyphs& glyphs) {
  int x = 1;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) x += grid.put(x, y, gap, Role::dim);
    x += put_cut(grid, x, y, pieces[i].text, pieces[i].role, grid.width() - x - 1, glyphs);
  }
}

// Shorter labels for a narrow screen, so that every figure stays in sight (at 80 columns the
// full labels would cut Margin off the line).
std::string_view narrow_label(std::string_view label) {
  if (label == "Available") return "Avail";
  if (label == "Open P&L") return "P&L";
  return label;
}

void draw_figures(Grid& grid, int y, const std::vector<Text>& figures, const Glyphs& glyphs) {
  int full = 1;
  for (const Text& figure : figures) full += static_cast<int>(figure.text.size()) + 2;
  const bool narrow = full > grid.width();
  const int gap = narrow ? 2 : 3;
  int x = 1;
  for (std::size_t i = 0; i + 1 < figures.size(); i += 2) {
    const std::string_view label = narrow ? narrow_label(figures[i].text) : figures[i].text;
    x += put_cut(grid, x, y, std::string(label), figures[i].role, grid.width() - x, glyphs) + 1;
    x += put_cut(grid, x, y, figures[i + 1].text, figures[i + 1].role, grid.width() - x, glyphs) + gap;
  }
}

// The widths of the columns within `width`: each its own, the last one taking what is left.
std::vector<int> column_widths(const std::vector<Column>& columns, int width) {
  std::vector<int> widths;
  int used = 0;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int left = std::max(0, width - used);
    int w = std::min(columns[i].width, left);
    if (i + 1 == columns.size()) w = std::max(w, left);
    widths.push_back(w);
    used += w + 1;
  }
  return widths;
}

void draw_table(Grid& grid, const TableView& table, Box box, const Glyphs& glyphs) {
  if (box.height <= 0 || box.width <= 0) return;
  const std::string marker = table.active ? "> " : "  ";
  int x = box.x + put_cut(grid, box.x, box.y, marker, Role::title, box.width, glyphs);
  x += put_cut(grid, x, box.y, table.title, Role::title, box.x + box.width - x, glyphs) + 1;
  for (; x < box.x + box.width; ++x) grid.put_char(x, box.y, glyphs.rule, Role::dim);
  if (box.height < 2) return;

  const auto widths = column_widths(table.columns, box.width - 2);
  int cx = box.x + 2;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    put_cut(grid, cx, box.y + 1, table.columns[i].title, Role::label, widths[i], glyphs,
            table.columns[i].align);
    cx += widths[i] + 1;
  }
  const int visible = box.height - 2;
  if (visible <= 0) return;
  if (table.rows.empty()) {
    put_cut(grid, box.x + 2, box.y + 2, table.empty_text, Role::dim, box.width - 2, glyphs);
    return;
  }
  // Scrolled just enough to keep the selected row in view.
  int first = 0;
  if (table.selected) {
    const int selected = static_cast<int>(*table.selected);
    if (selected >= visible) first = selected - visible + 1;
  }
  for (int r = 0; r < visible && first + r < static_cast<int>(table.rows.size()); ++r) {
    const auto index = static_cast<std::size_t>(first + r);
    const int y = box.y + 2 + r;
    const bool selected = table.selected == index;
    if (selected) {
      grid.put(box.x, y, table.active ? ">" : "*", Role::title);
    }
    cx = box.x + 2;
    const auto& cells = table.rows[index];
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      put_cut(grid, cx, y, cells[i].text, cells[i].role, widths[i], glyphs, table.columns[i].align);
      cx += widths[i] + 1;
    }
    if (selected && table.active) grid.paint(box.x + 2, y, box.width - 2, Role::selected);
  }
  if (first + visible < static_cast<int>(table.rows.size())) {
    const std::string more = fmt::format("+{} more", static_cast<int>(table.rows.size()) - first - visible);
    put_cut(grid, box.x + box.width - cell_width(more), box.y, more, Role::dim, cell_width(more), glyphs);
  }
}

// Rows each table would like (title, column heads, its rows or the empty line).
int wanted_rows(const TableView& table) {
  return 2 + std::max<int>(1, static_cast<int>(table.rows.size()));
}

// Shares `total` rows among tables: three each at least, then one at a time to those that
// still have rows to show. Returns the rows left over.
int share_rows(int total, std::vector<int>& heights, const std::vector<int>& wanted) {
  for (auto& h : heights) h = 3;
  int left = total - 3 * static_cast<int>(heights.size());
  bool gave = true;
  while (left > 0 && gave) {
    gave = false;
    for (std::size_t i = 0; i < heights.size() && left > 0; ++i) {
      if (heights[i] < wanted[i]) {
        ++heights[i];
        --left;
        gave = true;
      }
    }
  }
  return left;
}

// The panes with the chart, when it is shown and fits: from kChartBesideWidth the chart beside
// the watchlist and the positions and orders under both; narrower, the chart under the
// watchlist. Returns the rows left over for the log; none when the chart is not drawn.
std::optional<int> draw_panes_with_chart(Grid& grid, const ViewModel& view, Box area,
                                         const Glyphs& glyphs) {
  if (!view.chart.shown) return std::nullopt;
  constexpr int kTableMinRows = 3;
  if (area.width >= kChartBesideWidth) {
    constexpr int kBandRows = 12;
    const int room = area.height - 2 * kTableMinRows;
    if (room < kChartMinRows) return std::nullopt;
    const int band = std::min(room, std::max(wanted_rows(view.watchlist), kBandRows));
    const int left_width = std::min(80, area.width / 2);
    draw_table(grid, view.watchlist, {area.x, area.y, left_width, band}, glyphs);
    for (int y = area.y; y < area.y + band; ++y) grid.put_char(left_width, y, glyphs.separator, Role::dim);
    draw_chart(grid, view.chart, {left_width + 1, area.y, area.width - left_width - 1, band}, glyphs);
    std::vector<int> heights(2);
    const int spare = share_rows(area.height - band, heights, {wanted_rows(view.positions), wanted_rows(view.orders)});
    draw_table(grid, view.positions, {area.x, area.y + band, area.width, heights[0]}, glyphs);
    draw_table(grid, view.orders, {area.x, area.y + band + heights[0], area.width, heights[1]}, glyphs);
    return spare;
  }
  constexpr int kNarrowChartRows = 14;
  const int room = area.height - 3 * kTableMinRows;
  if (room < kChartMinRows) return std::nullopt;
  const int chart_rows = std::min(room, kNarrowChartRows);
  std::vector<int> heights(3);
  const int spare = share_rows(area.height - chart_rows, heights,
                               {wanted_rows(view.watchlist), wanted_rows(view.positions), wanted_rows(view.orders)});
  int y = area.y;
  draw_table(grid, view.watchlist, {area.x, y, area.width, heights[0]}, glyphs);
  y += heights[0];
  draw_chart(grid, view.chart, {area.x, y, area.width, chart_rows}, glyphs);
  y += chart_rows;
  draw_table(grid, view.positions, {area.x, y, area.width, heights[1]}, glyphs);
  y += heights[1];
  draw_table(grid, view.orders, {area.x, y, area.width, heights[2]}, glyphs);
  return spare;
}

void draw_log(Grid& grid, const ViewModel& view, Box box, const Glyphs& glyphs) {
  if (box.height <= 0) return;
  const auto& log = view.log;
  int x = box.x + grid.put(box.x, box.y, view.log_active ? "> Messages " : "  Messages ", Role::title);
  for (; x < box.x + box.width; ++x) grid.put_char(x, box.y, glyphs.rule, Role::dim);
  const int lines = box.height - 1;
  const int count = static_cast<int>(log.size());
  // The newest lines, or, while a line is selected, the page that holds it.
  int first = std::max(0, count - lines);
  const int selected = view.log_selected ? static_cast<int>(*view.log_selected) : -1;
  if (selected >= 0 && selected < first) first = selected;
  for (int i = first; i < count && i - first < lines; ++i) {
    const int y = box.y + 1 + (i - first);
    const auto& line = log[static_cast<std::size_t>(i)];
    if (i == selected) grid.put(box.x, y, ">", Role::title);
    grid.put(box.x + 2, y, line.time, Role::dim);
    put_cut(grid, box.x + 11, y, line.text.text, line.text.role, box.width - 12, glyphs);
    if (i == selected) grid.paint(box.x + 2, y, box.width - 2, Role::selected);
  }
  if (first > 0) {
    const std::string older = fmt::format("{} older", first);
    put_cut(grid, box.x + box.width - cell_width(older), box.y, older, Role::dim, cell_width(older), glyphs);
  }
}

// `text` in rows of at most `width` cells, broken at spaces where it can be and never inside
// a character.
std::vector<std::string> wrapped(const std::string& text, int width) {
  std::vector<std::string> rows(1);
  int cells = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // The next word and the spaces before it.
    std::size_t end = i;
    while (end < text.size() && text[end] == ' ') ++end;
    while (end < text.size() && text[end] != ' ') ++end;
    std::string word = text.substr(i, end - i);
    int word_cells = cell_width(word);
    if (cells > 0 && cells + word_cells > width) {
      rows.emplace_back();
      cells = 0;
      word.erase(0, word.find_first_not_of(' '));
      word_cells = cell_width(word);
    }
    // A word longer than a row is cut where the row ends.
    std::size_t at = 0;
    while (at < word.size()) {
      std::size_t next = at + 1;
      while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
      const std::string piece = word.substr(at, next - at);
      const int piece_cells = cell_width(piece);
      if (cells + piece_cells > width && cells > 0) {
        rows.emplace_back();
        cells = 0;
      }
      rows.back() += piece;
      cells += piece_cells;
      at = next;
    }
    i = end;
  }
  return rows;
}

// One log line whole, over the panes.
void draw_log_line(Grid& grid, const LogLine& line, Box area, const Glyphs& glyphs) {
  const int width = std::min(area.width - 4, 100);
  const std::vector<std::string> rows = wrapped(line.text.text, width - 4);
  const int height = std::min(area.height, static_cast<int>(rows.size()) + 2);
  const Box box{area.x + (area.width - width) / 2, area.y, width, height};
  grid.fill(box.x, box.y, box.width, box.height, U' ', Role::normal);
  int x = box.x + grid.put(box.x, box.y, " " + line.time + " ", Role::title);
  for (; x < box.x + box.width; ++x) grid.put_char(x, box.y, glyphs.rule, Role::dim);
  for (int i = 0; i < static_cast<int>(rows.size()) && i + 1 < box.height; ++i) {
    grid.put(box.x + 2, box.y + 1 + i, rows[static_cast<std::size_t>(i)], line.text.role);
  }
}

void draw_key_bar(Grid& grid, const std::vector<KeyHint>& keys, int y) {
  int x = 1;
  for (const auto& hint : keys) {
    if (x + cell_width(hint.key) + cell_width(hint.label) + 2 > grid.width()) break;
    x += grid.put(x, y, hint.key, Role::key);
    x += grid.put(x + 1, y, hint.label, Role::normal) + 3;
  }
}

void draw_prompt(Grid& grid, const ViewModel& view, int y, const Glyphs& glyphs) {
  grid.fill(0, y, grid.width(), 1, U' ', Role::normal);
  int x = 1 + grid.put(1, y, view.prompt_label, Role::label);
  x += grid.put(x, y, view.prompt_text, Role::title);
  grid.put(x, y, "_", Role::title);
  if (view.prompt_matches.empty()) return;
  x += 3;
  for (const auto& match : view.prompt_matches) {
    if (x + cell_width(match) + 1 > grid.width()) {
      grid.put(x, y, glyphs.ellipsis, Role::dim);
      break;
    }
    x += grid.put(x, y, match, match == view.prompt_text ? Role::selected : Role::dim) + 1;
  }
}

// The key help, in two columns when one would not fit and the screen is wide enough for two.
void draw_help(Grid& grid, const std::vector<KeyHint>& help, Box area, const Glyphs& glyphs) {
  const int count = static_cast<int>(help.size());
  const int columns = count > area.height - 1 && area.width >= 84 ? 2 : 1;
  const int column_width = std::min((area.width - 4) / columns, 64);
  const int per_column = (count + columns - 1) / columns;
  const int width = column_width * columns;
  const int height = std::min(area.height, per_column + 2);
  const Box box{area.x + (area.width - width) / 2, area.y, width, height};
  grid.fill(box.x, box.y, box.width, box.height, U' ', Role::normal);
  int x = box.x + grid.put(box.x, box.y, " Keys ", Role::title);
  for (; x < box.x + box.width; ++x) grid.put_char(x, box.y, glyphs.rule, Role::dim);
  for (int i = 0; i < count; ++i) {
    const int row = i % per_column;
    if (row + 1 >= box.height) continue;
    const int left = box.x + (i / per_column) * column_width;
    const auto& hint = help[static_cast<std::size_t>(i)];
    put_cut(grid, left + 2, box.y + 1 + row, hint.key, Role::key, 12, glyphs);
    put_cut(grid, left + 15, box.y + 1 + row, hint.label, Role::normal, column_width - 16, glyphs);
  }
}

void draw_too_small(Grid& grid) {
  const std::string line1 = "Terminal too small";
  const std::string line2 = fmt::format("{}x{}, needs at least {}x{}", grid.width(), grid.height(),
                                        kMinWidth, kMinHeight);
  const int y = grid.height() / 2 - 1;
  grid.put(std::max(0, (grid.width() - cell_width(line1)) / 2), y, line1, Role::alert);
  grid.put(std::max(0, (grid.width() - cell_width(line2)) / 2), y + 1, line2, Role::normal);
}

}  // namespace

DrawnScreen draw_screen(const ViewModel& view, Grid& grid, const Glyphs& glyphs) {
  grid.fill(0, 0, grid.width(), grid.height(), U' ', Role::normal);
  if (grid.width() < kMinWidth || grid.height() < kMinHeight) {
    draw_too_small(grid);
    return {};
  }
  const int width = grid.width();
  const int height = grid.height();
  std::string gap = " ";
  append_utf8(gap, glyphs.separator);
  gap += ' ';
  put_pieces(grid, 0, view.header, gap, glyphs);
  put_pieces(grid, 1, view.focus_line, "  ", glyphs);
  draw_figures(grid, 2, view.figures, glyphs);

  const int key_bar = height - 1;
  const int top = 3;
  // The log in use takes half the room, so that a page of it is worth reading.
  const int min_log = view.log_active ? std::max(4, (key_bar - top) / 2) : 4;
  const int middle = key_bar - top - min_log;
  std::vector<int> heights(3);
  int log_height = min_log;
  if (const auto left_over = draw_panes_with_chart(grid, view, {0, top, width, middle}, glyphs)) {
    log_height += *left_over;
  } else if (width >= kSideBySideWidth) {
    const int left_width = std::min(80, width / 2);
    std::vector<int> right(2);
    const int spare = share_rows(middle, right, {wanted_rows(view.positions), wanted_rows(view.orders)});
    const int left_height = std::min(middle, std::max(wanted_rows(view.watchlist), middle - spare));
    const int used = std::max(left_height, middle - spare);
    draw_table(grid, view.watchlist, {0, top, left_width, left_height}, glyphs);
    for (int y = top; y < top + used; ++y) grid.put_char(left_width, y, glyphs.separator, Role::dim);
    draw_table(grid, view.positions, {left_width + 1, top, width - left_width - 1, right[0]}, glyphs);
    draw_table(grid, view.orders, {left_width + 1, top + right[0], width - left_width - 1, right[1]},
               glyphs);
    log_height += middle - used;
  } else {
    const int spare = share_rows(middle, heights, {wanted_rows(view.watchlist),
                                                   wanted_rows(view.positions), wanted_rows(view.orders)});
    int y = top;
    draw_table(grid, view.watchlist, {0, y, width, heights[0]}, glyphs);
    y += heights[0];
    draw_table(grid, view.positions, {0, y, width, heights[1]}, glyphs);
    y += heights[1];
    draw_table(grid, view.orders, {0, y, width, heights[2]}, glyphs);
    log_height += spare;
  }
  draw_log(grid, view, {0, key_bar - log_height, width, log_height}, glyphs);
  if (view.mode == Mode::symbol_prompt || view.mode == Mode::arm_prompt) {
    draw_prompt(grid, view, key_bar - 1, glyphs);
  }
  if (view.mode == Mode::order_line) {
    draw_prompt(grid, view, key_bar - 1, glyphs);
    grid.fill(0, key_bar - 2, width, 1, U' ', Role::normal);
    put_cut(grid, 1, key_bar - 2, view.order_preview, view.order_sendable ? Role::normal : Role::alert,
            width - 2, glyphs);
  }
  if (view.mode == Mode::confirm) {
    grid.fill(0, key_bar - 1, width, 1, U' ', Role::normal);
    put_cut(grid, 1, key_bar - 1, view.question, Role::alert, width - 2, glyphs);
  }
  if (view.mode == Mode::help) draw_help(grid, view.help, {0, top, width, key_bar - top}, glyphs);
  if (view.mode == Mode::log_line) {
    draw_log_line(grid, view.log_shown, {0, top, width, key_bar - top}, glyphs);
  }
  draw_key_bar(grid, view.keys, key_bar);
  return {std::max(1, log_height - 1)};
}

}  // namespace vellix_tui
