// The chart pane as text: candles over a price axis, a labelled line for each working order,
// the cost basis and the stop, told apart by glyph and label alone (as the mono theme shows
// them); where the layout puts it at each width, and `g` showing or hiding it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/screen_fixture.hpp"
#include "view/chart.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

std::string text_of(const Grid& grid) {
  std::string out;
  for (int y = 0; y < grid.height(); ++y) {
    std::string row = grid.row_text(y);
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

// Long 100 AAPL at 180.00 with a stop at 179.50 under it and a buy limit at 179.80; five
// minutes of quotes, one of them without a price.
ScreenState book_with_quotes() {
  auto app = paper_account();
  app.apply(event::Positions{"ACC-1", {position("AAPL", 100, 180.00)}});
  Order stop = order("7002", "AAPL", "SELL", 100, std::nullopt, "WORKING");
  stop.type = "STOP";
  stop.stopPrice = 179.50;
  app.apply(event::Orders{"ACC-1", {order("7001", "AAPL", "BUY", 10, 179.80, "WORKING"), stop}});
  ScreenState state("ibkr", std::move(app), {"AAPL"}, kStart);
  const double lasts[][2] = {{0, 180.10}, {30, 180.40}, {61, 180.40}, {119, 180.20},
                             {185, 180.60}, {200, 180.50}, {245, 180.30}, {250, 180.00}};
  for (const auto& [at, last] : lasts) {
    state.apply(event::PriceUpdate{quote("AAPL", last - 0.01, last + 0.01, last)}, kStart,
                kWall + seconds(static_cast<int>(at)));
  }
  return state;
}

TEST(ChartPane, CandlesOverAPriceAxisWithLabelledLines) {
  const ScreenState state = book_with_quotes();
  Grid grid(48, 14);
  // One column a minute, newest at the right: 14:30 rising (+), 14:31 falling (#), no price
  // at 14:32, then 14:33 and 14:34 falling. The stop order is the position's stop: one line.
  draw_chart(grid, build_chart(state, std::string("AAPL"), true), {0, 0, 48, 14}, ascii_glyphs());
  EXPECT_EQ(text_of(grid), R"CHART(  Chart AAPL 1 min -----------------------------
                                     #  | 180.60
                                     #  |
                                  +#    |
                                  +#  # |
                                  +#  # | 180.20
                                  +   # |
 COST=================================# | 180.00
                                        |
 BUY 10.0 LIMIT 7001------------------- | 179.80
                                        |
                                        |
 STOPxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx | 179.50
 13:57                            14:34
)CHART");
}

// A price further from the candles than their own span would flatten them: it is named at the
// edge it lies beyond, with no line and no axis price.
TEST(ChartPane, AFarLineIsNamedAtItsEdge) {
  ScreenState state = book_with_quotes();
  auto orders = state.app().orders;
  orders.push_back(order("7003", "AAPL", "BUY", 1, 150.00, "WORKING"));
  orders.push_back(order("7004", "AAPL", "SELL", 1, 200.00, "WORKING"));
  state.apply(event::Orders{"ACC-1", orders}, kStart, kWall);
  Grid grid(48, 14);
  draw_chart(grid, build_chart(state, std::string("AAPL"), true), {0, 0, 48, 14}, ascii_glyphs());
  const std::string text = text_of(grid);
  EXPECT_THAT(text, HasSubstr("\n SELL 1.0 LIMIT 7004 200.00 above"));
  EXPECT_THAT(text, HasSubstr("\n BUY 1.0 LIMIT 7003 150.00 below"));
  EXPECT_THAT(text, Not(HasSubstr("| 150.00")));
  EXPECT_THAT(text, HasSubstr("| 180.60\n"));
}

TEST(ChartPane, WaitsForAPriceAndNamesTheMissingFocus) {
  const ScreenState state("ibkr", paper_account(), {"AAPL"}, kStart);
  Grid grid(48, 8);
  draw_chart(grid, build_chart(state, std::string("AAPL"), true), {0, 0, 48, 8}, ascii_glyphs());
  EXPECT_THAT(text_of(grid), HasSubstr("  Waiting for AAPL's first price"));
  draw_chart(grid, build_chart(state, std::nullopt, true), {0, 0, 48, 8}, ascii_glyphs());
  EXPECT_THAT(text_of(grid), HasSubstr("  No symbol focused: / adds one"));
}

std::string screen(const ScreenState& state, bool chart_shown, int width, int height) {
  KeyboardState keyboard;
  keyboard.selection.focus = "AAPL";
  keyboard.chart_shown = chart_shown;
  ViewOptions options;
  options.utc_times = true;
  Grid grid(width, height);
  draw_screen(build_view(state, keyboard, options, kStart), grid, ascii_glyphs());
  return text_of(grid);
}

TEST(ChartPane, BesideTheWatchlistWhenWideUnderItWhenNarrowAbsentWhenHidden) {
  const ScreenState state = book_with_quotes();
  const std::string wide = screen(state, true, 160, 45);
  EXPECT_THAT(wide, HasSubstr("> Watchlist ---"));
  // The watchlist takes the left 80 columns, the chart the rest of the same rows.
  EXPECT_THAT(wide, HasSubstr("|  Chart AAPL 1 min ---"));
  EXPECT_THAT(wide, HasSubstr("| 180.60\n"));
  EXPECT_THAT(wide, HasSubstr("  Positions (1) ---"));
  EXPECT_THAT(wide, HasSubstr("  Working orders (2) ---"));

  const std::string narrow = screen(state, true, 80, 24);
  EXPECT_THAT(narrow, HasSubstr("\n  Chart AAPL 1 min ---"));
  EXPECT_THAT(narrow, HasSubstr("  Working orders (2) ---"));
  EXPECT_LT(narrow.find("Watchlist"), narrow.find("Chart AAPL"));
  EXPECT_LT(narrow.find("Chart AAPL"), narrow.find("Positions (1)"));

  EXPECT_THAT(screen(state, false, 160, 45), Not(HasSubstr("Chart AAPL")));
}

}  // namespace
}  // namespace vellix_tui
