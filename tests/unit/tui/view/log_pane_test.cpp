// The message log as a pane: in use it takes half the screen, holds its selected line in sight
// while scrolled, shows a line whole over the panes, and the key bar says what each pane's
// keys do there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

struct Drawn {
  std::vector<std::string> rows;
  int log_lines = 0;

  bool shows(const std::string& text) const {
    for (const auto& row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The row that holds `text`, or "".
  std::string row_with(const std::string& text) const {
    for (const auto& row : rows) {
      if (row.find(text) != std::string::npos) return row;
    }
    return "";
  }
};

Drawn draw(const ScreenState& state, const KeyboardState& keyboard, int width = 80, int height = 24) {
  ViewOptions options;
  options.utc_times = true;
  Grid grid(width, height);
  Drawn out;
  out.log_lines = draw_screen(build_view(state, keyboard, options, kStart), grid, ascii_glyphs()).log_lines;
  for (int y = 0; y < grid.height(); ++y) {
    std::string row = grid.row_text(y);
    row.erase(row.find_last_not_of(' ') + 1);
    out.rows.push_back(row);
  }
  return out;
}

// A dozen watched symbols, so that the panes want more room than the screen has.
ScreenState logged(int lines) {
  std::vector<std::string> watched;
  for (int i = 0; i < 12; ++i) watched.push_back("S" + std::to_string(i));
  ScreenState state("ibkr", paper_account(), watched, kStart);
  for (int i = 0; i < lines; ++i) state.log(LogLevel::info, "line " + std::to_string(i), kWall);
  return state;
}

KeyboardState in_log(const ScreenState& state, std::optional<int> line) {
  KeyboardState keyboard;
  keyboard.selection.pane = Pane::log;
  if (line) keyboard.selection.log.number = state.log_entries()[static_cast<std::size_t>(*line)].number;
  return keyboard;
}

TEST(LogPane, InUseItTakesHalfTheRoomAndFollowsTheNewestLine) {
  ScreenState state = logged(30);
  const Drawn browsing = draw(state, KeyboardState{});
  EXPECT_EQ(browsing.log_lines, 3);
  EXPECT_TRUE(browsing.shows("  Messages ---"));

  const Drawn reading = draw(state, in_log(state, std::nullopt));
  EXPECT_EQ(reading.log_lines, 9);
  EXPECT_THAT(reading.row_with("> Messages"), HasSubstr("21 older"));
  EXPECT_EQ(reading.row_with("line 29"), "> 14:30:00 line 29");
  EXPECT_TRUE(reading.shows("  14:30:00 line 21"));
  EXPECT_FALSE(reading.shows("line 20"));
}

TEST(LogPane, ASelectedOlderLineStaysInSight) {
  ScreenState state = logged(30);
  const Drawn oldest = draw(state, in_log(state, 0));
  EXPECT_EQ(oldest.row_with("line 0"), "> 14:30:00 line 0");
  EXPECT_TRUE(oldest.shows("line 8"));
  EXPECT_FALSE(oldest.shows("line 9"));
  EXPECT_FALSE(oldest.shows("older"));

  // Below the newest page the selected line is the page's first; on it, the newest page.
  EXPECT_TRUE(draw(state, in_log(state, 12)).shows("12 older"));
  EXPECT_TRUE(draw(state, in_log(state, 25)).shows("21 older"));
}

TEST(LogPane, CursorMovesByLinesAndPagesAndHoldsItsLineAsTheLogGrows) {
  ScreenState state = logged(30);
  LogCursor cursor;
  move_log_cursor(cursor, state.log_entries(), -9);
  EXPECT_EQ(log_index(cursor, state.log_entries()), 20u);
  state.log(LogLevel::info, "line 30", kWall);
  EXPECT_EQ(state.log_entries()[*log_index(cursor, state.log_entries())].text, "line 20");
  move_log_cursor(cursor, state.log_entries(), -100);
  EXPECT_EQ(log_index(cursor, state.log_entries()), 0u);
  // Down to the newest follows the log again.
  move_log_cursor(cursor, state.log_entries(), 100);
  EXPECT_EQ(cursor.number, std::nullopt);
  log_cursor_to_oldest(cursor, state.log_entries());
  EXPECT_EQ(log_index(cursor, state.log_entries()), 0u);

  // Lines beyond the log's 500 go from its start; a cursor on one of them holds the oldest.
  for (int i = 0; i < 600; ++i) state.log(LogLevel::info, "more", kWall);
  EXPECT_EQ(log_index(cursor, state.log_entries()), 0u);
  EXPECT_EQ(log_index(LogCursor{}, state.log_entries()), 499u);
  EXPECT_EQ(log_index(LogCursor{}, logged(0).log_entries()), std::nullopt);
}

TEST(LogPane, EnterShowsTheSelectedLineWhole) {
  ScreenState state = logged(3);
  const std::string long_line =
      "Quotes for AAPL, NVDA, MSFT, TSLA: not found: Quote subscription failed for NVDA: No "
      "security definition has been found for the request";
  state.log(LogLevel::error, long_line, kWall);
  state.log(LogLevel::info, "line after", kWall);
  KeyboardState keyboard = in_log(state, 3);
  EXPECT_TRUE(draw(state, keyboard).row_with("Quotes for").ends_with("~"));

  keyboard.mode = Mode::log_line;
  const Drawn whole = draw(state, keyboard);
  EXPECT_TRUE(whole.shows(" 14:30:00 ---"));
  EXPECT_TRUE(whole.shows("  Quotes for AAPL, NVDA, MSFT, TSLA: not found: Quote subscription failed"));
  EXPECT_TRUE(whole.shows("  for NVDA: No security definition has been found for the request"));
  EXPECT_EQ(whole.rows.back(), " Esc Back  q Quit");
}

TEST(KeyBar, NamesWhatThePaneInUseDoes) {
  auto app = paper_account();
  app.apply(event::Orders{"ACC-1", {order("7", "AAPL", "BUY", 1, 1, "WORKING")}});
  ScreenState state("ibkr", std::move(app), {"AAPL"}, kStart);
  const std::string common = " q Quit  Tab Pane  Up/Dn/jk Select  / Symbol  ? Keys  a Arm";
  struct Case {
    Pane pane;
    std::optional<std::string> held;
    std::string keys;
  };
  const std::vector<Case> cases = {
      {Pane::watchlist, "AAPL", common + "  Del Remove"},
      {Pane::watchlist, std::nullopt, common},  // nothing selected, nothing to remove
      {Pane::positions, std::nullopt, common},
      {Pane::orders, "7", common + "  d/Del Cancel"},
      {Pane::log, std::nullopt, " q Quit  Tab Pane  Up/Dn/jk Select  / Symbol  ? Keys  a Arm  PgUp/PgDn Scroll"
                                "  Home/End Oldest/Newest  Enter Whole line"},
  };
  for (const auto& c : cases) {
    KeyboardState keyboard;
    keyboard.selection.pane = c.pane;
    keyboard.selection.held[static_cast<std::size_t>(c.pane)] = c.held;
    EXPECT_EQ(draw(state, keyboard, 160, 30).rows.back(), c.keys) << static_cast<int>(c.pane);
  }
}

TEST(Watchlist, ASymbolTheBrokerDoesNotKnowIsUnknownNotWaiting) {
  ScreenState state("dxtrade", paper_account(), {"AAPL", "NOPE"}, kStart);
  state.mark_unknown("NOPE");
  KeyboardState keyboard;
  keyboard.selection.focus = "NOPE";
  const Drawn drawn = draw(state, keyboard);
  EXPECT_THAT(drawn.row_with("  NOPE "), HasSubstr("UNKNOWN"));
  EXPECT_THAT(drawn.row_with("  AAPL "), AllOf(HasSubstr("WAITING"), Not(HasSubstr("UNKNOWN"))));
  EXPECT_THAT(drawn.rows[1], HasSubstr("UNKNOWN"));
  // Quotes for it (a simulator quotes anything) do not make it known.
  state.apply(event::PriceUpdate{quote("NOPE", 99.95, 100.01, 99.98)}, kStart, kWall);
  EXPECT_THAT(draw(state, keyboard).row_with("  NOPE "), AllOf(HasSubstr("99.95"), HasSubstr("UNKNOWN")));
}

}  // namespace
}  // namespace vellix_tui
