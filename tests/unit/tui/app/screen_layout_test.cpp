// Whole screens drawn as text: what a trader sees for an empty account, a busy one with a
// loss, a stale and a delayed quote and a long symbol, and a terminal that is too small.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/controller.hpp"
#include "support/screen_fixture.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"
#include "view/view_model.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::seconds;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The whole screen drawn into text, as the controller's keyboard state shows it.
std::string draw(const ScreenState& state, const Controller& controller, int width,
                 int height, SteadyTime now) {
  ViewOptions options;
  options.utc_times = true;
  Grid grid(width, height);
  draw_screen(build_view(state, controller.keyboard(), options, now), grid, ascii_glyphs());
  // Trailing spaces make expected texts hard to read; they carry nothing here.
  std::string out;
  for (int y = 0; y < grid.height(); ++y) {
    std::string row = grid.row_text(y);
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

TEST(ScreenLayout, EmptyAccount) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  Controller controller;
  EXPECT_EQ(draw(state, controller, 80, 24, kStart), R"SCREEN( ibkr | ACC-1 (DEMO1) | PAPER | CONNECTED | SAFE
 No symbol focused: / adds one
 Equity -   Cash -   Available -   Open P&L -   Margin -
> Watchlist --------------------------------------------------------------------
  Symbol            Bid        Ask       Last   Spread     Age Data
  Nothing watched: / adds a symbol
  Positions (0) ----------------------------------------------------------------
  Symbol            Qty   Cost Basis       Last                   Unrealized P&L
  No open positions
  Working orders (0) -----------------------------------------------------------
  Symbol     Side  Type           Qty    Filled      Price Status      Id
  No working orders
  Messages ---------------------------------------------------------------------










 q Quit  Tab Pane  Up/Dn/jk Select  / Symbol  ? Keys  a Arm
)SCREEN");
}

ScreenState busy_account() {
  auto app = paper_account();
  vellix_core::types::AccountMetrics metrics;
  metrics.equity = 100250.5;
  metrics.cashWithoutLoan = 80000;
  metrics.availableFunds = 75000.25;
  metrics.openPl = -1234.5;
  metrics.initialMargin = 5000;
  app.apply(event::AccountMetrics{metrics, "ACC-1"});
  app.apply(event::Positions{"ACC-1", {position("AAPL", 100, 178.5), position("TSLA", -20, 251.3)}});
  app.apply(event::Orders{"ACC-1",
                          {order("7001", "AAPL", "BUY", 10, 170.25, "WORKING"),
                           order("7002", "MSFT", "SELL", 5, std::nullopt, "FILLED"),
                           order("7003", "VERYLONGSYMBOL.XNAS", "BUY", 1, 12.5, "PENDING")}});
  ScreenState state("dxtrade", std::move(app), {"MSFT", "VERYLONGSYMBOL.XNAS"}, kStart);
  state.apply(event::PriceUpdate{quote("AAPL", 179.9, 180.1, 180.0)}, kStart, kWall);
  auto delayed = quote("MSFT", 402.1, 402.3, 402.2);
  delayed.delayed = true;
  state.apply(event::PriceUpdate{delayed}, kStart + seconds(40), kWall);
  state.apply(event::PriceUpdate{quote("TSLA", 254.9, 255.1, 255.0)}, kStart + seconds(40), kWall);
  state.log(LogLevel::error, "Quotes for XYZ not subscribed: HTTP error: refused", kWall);
  return state;
}

// AAPL's quote is 45 s old: stale. MSFT's is delayed. TSLA is short and losing: -74.00.
TEST(ScreenLayout, BusyAccountWithLossStaleAndDelayedQuotes) {
  ScreenState state = busy_account();
  Controller controller;
  EXPECT_EQ(draw(state, controller, 100, 34, kStart + seconds(45)), R"SCREEN( dxtrade | ACC-1 (DEMO1) | PAPER | CONNECTED | SAFE
 No symbol focused: / adds one
 Equity 100250.50   Cash 80000.00   Available 75000.25   Open P&L -1234.50   Margin 5000.00
> Watchlist ----------------------------------------------------------------------------------------
  Symbol            Bid        Ask       Last   Spread     Age Data
  MSFT           402.10     402.30     402.20     0.20      5s DELAYED
  VERYLONGS~                                                 - WAITING
  AAPL           179.90     180.10     180.00     0.20     45s STALE
  TSLA           254.90     255.10     255.00     0.20      5s
  Positions (2) ------------------------------------------------------------------------------------
  Symbol            Qty   Cost Basis       Last                                       Unrealized P&L
  AAPL            100.0       178.50     180.00                                              +150.00
  TSLA            -20.0       251.30     255.00                                               -74.00
  Working orders (2) -------------------------------------------------------------------------------
  Symbol     Side  Type           Qty    Filled      Price Status      Id
  AAPL       BUY   LIMIT         10.0       0.0     170.25 WORKING     7001
  VERYLONGS~ BUY   LIMIT          1.0       0.0      12.50 PENDING     7003
  Messages -----------------------------------------------------------------------------------------
  14:30:00 Quotes for XYZ not subscribed: HTTP error: refused














 q Quit  Tab Pane  Up/Dn/jk Select  / Symbol  ? Keys  a Arm
)SCREEN");
}

// At the smallest size every account figure stays in sight: shorter labels, not a cut line.
TEST(ScreenLayout, SmallestScreenKeepsEveryFigure) {
  ScreenState state = busy_account();
  Controller controller;
  const std::string screen = draw(state, controller, 80, 24, kStart + seconds(45));
  const std::string figures = screen.substr(0, screen.find("Watchlist"));
  EXPECT_NE(figures.find(" Equity 100250.50  Cash 80000.00  Avail 75000.25  P&L -1234.50  Margin 5000.00"),
            std::string::npos)
      << screen;
}

TEST(ScreenLayout, TooSmallNamesTheSizeNeeded) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  Controller controller;
  EXPECT_EQ(draw(state, controller, 60, 20, kStart), R"SCREEN(








                     Terminal too small
                60x20, needs at least 80x24









)SCREEN");
}

// The focused quote's line says in words when its prices are old or delayed, as the watchlist
// does: colour does not reach every terminal.
TEST(ScreenLayout, FocusedQuoteLineNamesStaleAndDelayed) {
  ScreenState state = busy_account();
  Controller controller;
  controller.start(state);  // focuses MSFT, whose quote is delayed and arrived at 40 s
  const auto focus_line = [&](seconds at) {
    const std::string screen = draw(state, controller, 100, 34, kStart + at);
    const auto first = screen.find('\n') + 1;
    return screen.substr(first, screen.find('\n', first) - first);
  };
  EXPECT_THAT(focus_line(seconds(45)), AllOf(HasSubstr("DELAYED"), Not(HasSubstr("STALE"))));
  EXPECT_THAT(focus_line(seconds(75)), AllOf(HasSubstr("STALE"), HasSubstr("DELAYED")));
  // A symbol whose first quote has not come yet is waiting, not stale.
  for (const char32_t ch : std::u32string(U"/NVDA")) {
    (void)controller.handle_key(character_key(ch), state);
  }
  (void)controller.handle_key(named_key(KeyCode::enter), state);
  EXPECT_THAT(focus_line(seconds(75)), AllOf(HasSubstr("WAITING"), Not(HasSubstr("STALE"))));
}

}  // namespace
}  // namespace vellix_tui
