// The daily loss lock on screen, as text: LOCKED in words with its reason and end, the day's
// P&L against max_daily_loss in the figures line, and the flatten disarming the screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
using ::testing::HasSubstr;
using ::testing::Not;

const vellix_core::risk::LossLock kLock{"the day's loss 1,012.50 has reached max_daily_loss 1,000.00",
                                        "2024-03-02 00:00 New York time", 1709355600};

// The first three lines: header, focus line, figures.
std::string top(const ScreenState& state, const Controller& controller, std::optional<double> limit,
                int width = 120) {
  ViewOptions options;
  options.utc_times = true;
  options.max_daily_loss = limit;
  Grid grid(width, 30);
  draw_screen(build_view(state, controller.keyboard(), options, kStart), grid, ascii_glyphs());
  std::string out;
  for (int y = 0; y < 3; ++y) {
    std::string row = grid.row_text(y);
    row.erase(row.find_last_not_of(' ') + 1);
    out += row + "\n";
  }
  return out;
}

ScreenState with_day_pnl(vellix_core::types::AccountMetrics metrics) {
  auto app = paper_account();
  metrics.equity = 98987.5;
  app.apply(event::AccountMetrics{metrics, "ACC-1"});
  return ScreenState("dxtrade", std::move(app), {}, kStart);
}

TEST(LossLockScreen, LockedInWordsWithTheDayAgainstTheLimit) {
  vellix_core::types::AccountMetrics metrics;
  metrics.dayNetPl = -1012.5;
  ScreenState state = with_day_pnl(metrics);
  Controller controller;
  state.set_loss_lock(kLock);
  EXPECT_EQ(top(state, controller, 1000.0, 200),
            " dxtrade | ACC-1 (DEMO1) | PAPER | CONNECTED | SAFE | LOCKED | the day's loss 1,012.50 has reached "
            "max_daily_loss 1,000.00 until 2024-03-02 00:00 New York time\n"
            " No symbol focused: / adds one\n"
            " Day -1,012.50 / -1,000.00   Equity 98987.50   Cash -   Available -   Open P&L -   Margin -\n");

  // The lock ends (a new day): the header says nothing of it, the figure stays.
  state.set_loss_lock(std::nullopt);
  EXPECT_THAT(top(state, controller, 1000.0, 200), Not(HasSubstr("LOCKED")));
}

TEST(LossLockScreen, TheDayFigureIsTheOneTheLockReads) {
  struct Case {
    const char* name;
    std::optional<double> net, closed, open;
    const char* shown;
  };
  const Case cases[] = {
      {"the day's net P&L", -250.0, -1000.0, -200.0, " Day -250.00 / -1,000.00 "},
      {"closed and open together", std::nullopt, -1000.0, -200.0, " Day -1,200.00 / -1,000.00 "},
      {"a gain with its sign", 1500.25, std::nullopt, std::nullopt, " Day +1,500.25 / -1,000.00 "},
      {"none yet", std::nullopt, -1000.0, std::nullopt, " Day - / -1,000.00 "},
  };
  for (const Case& c : cases) {
    vellix_core::types::AccountMetrics metrics;
    metrics.dayNetPl = c.net;
    metrics.dayClosedPl = c.closed;
    metrics.dayOpenPl = c.open;
    ScreenState state = with_day_pnl(metrics);
    EXPECT_THAT(top(state, Controller{}, 1000.0), HasSubstr(c.shown)) << c.name;
  }
  // Without max_daily_loss the line is as it always was.
  EXPECT_THAT(top(with_day_pnl({}), Controller{}, std::nullopt), Not(HasSubstr("Day")));
}

TEST(LossLockScreen, TheFlattenDisarmsAndArmingWaitsForItsEnd) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  Controller controller;
  (void)controller.handle_key(character_key(U'a'), state);
  ASSERT_TRUE(controller.keyboard().armed);

  controller.on_flatten(true, state, kWall);
  EXPECT_FALSE(controller.keyboard().armed);
  EXPECT_EQ(state.log_entries().back().text, "SAFE: disarmed, the daily loss flatten is running");
  (void)controller.handle_key(character_key(U'a'), state);
  EXPECT_FALSE(controller.keyboard().armed);
  EXPECT_EQ(state.log_entries().back().text, "Not armed: the daily loss flatten is running");

  controller.on_flatten(false, state, kWall);
  EXPECT_FALSE(controller.keyboard().armed) << "the screen stays SAFE after the flatten";
  (void)controller.handle_key(character_key(U'a'), state);
  EXPECT_TRUE(controller.keyboard().armed);
}

}  // namespace
}  // namespace vellix_tui
