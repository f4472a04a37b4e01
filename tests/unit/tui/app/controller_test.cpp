// Keys move a selection that follows its row: orders filling and lists changing never move
// the selection or the focus to another symbol or order.
#include "app/controller.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;

const Key kDown = named_key(KeyCode::down);
const Key kUp = character_key(U'k');
const Key kTab = named_key(KeyCode::tab);

TEST(Controller, SelectionFollowsTheOrderWhenRowsMove) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  state.apply(event::Orders{"ACC-1",
                            {order("1", "AAPL", "BUY", 1, 1, "WORKING"),
                             order("2", "MSFT", "BUY", 1, 1, "WORKING"),
                             order("3", "TSLA", "BUY", 1, 1, "WORKING")}},
              kStart, kWall);
  Controller c;
  c.handle_key(kTab, state);  // positions
  c.handle_key(kTab, state);  // orders: the first row is selected
  c.handle_key(kDown, state);
  EXPECT_EQ(c.selection().held_in(Pane::orders), "2");
  EXPECT_EQ(c.selection().focus, "MSFT");

  // Order 1 fills and leaves the list; a new one arrives first: 2 stays selected.
  state.apply(event::Orders{"ACC-1",
                            {order("4", "NVDA", "BUY", 1, 1, "WORKING"),
                             order("1", "AAPL", "BUY", 1, 1, "FILLED"),
                             order("2", "MSFT", "BUY", 1, 1, "WORKING"),
                             order("3", "TSLA", "BUY", 1, 1, "WORKING")}},
              kStart, kWall);
  EXPECT_EQ(c.selection().row_in(Pane::orders, pane_rows(state, Pane::orders)), 1u);
  c.handle_key(kDown, state);
  EXPECT_EQ(c.selection().held_in(Pane::orders), "3");

  // The selected order fills: the focus stays on its symbol.
  state.apply(event::Orders{"ACC-1", {order("3", "TSLA", "BUY", 1, 1, "FILLED")}}, kStart, kWall);
  EXPECT_EQ(c.selection().row_in(Pane::orders, pane_rows(state, Pane::orders)), std::nullopt);
  EXPECT_EQ(c.selection().focus, "TSLA");
}

TEST(Controller, UpAndDownStopAtTheEnds) {
  ScreenState state("ibkr", paper_account(), {"A", "B"}, kStart);
  Controller c;
  c.handle_key(kUp, state);  // nothing selected yet: up takes the last row
  EXPECT_EQ(c.selection().focus, "B");
  c.handle_key(kDown, state);
  EXPECT_EQ(c.selection().focus, "B");
  c.handle_key(kUp, state);
  c.handle_key(kUp, state);
  EXPECT_EQ(c.selection().focus, "A");
}

TEST(Controller, SymbolPromptCompletesWatchesFocusesAndSubscribes) {
  auto app = paper_account();
  app.apply(event::Positions{"ACC-1", {position("AAPL", 1, 1)}});
  ScreenState state("dxtrade", std::move(app), {"AMD"}, kStart);
  (void)state.take_unsubscribed();
  Controller c;
  c.handle_key(character_key(U'/'), state);
  EXPECT_EQ(c.mode(), Mode::symbol_prompt);
  c.handle_key(character_key(U'a'), state);
  // Tab: the first known match, and the broker is asked once for more.
  auto requests = c.handle_key(kTab, state);
  EXPECT_EQ(c.prompt().text, "AAPL");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (BrokerRequest{RequestKind::search_symbol, {}, "a"}));
  EXPECT_TRUE(c.handle_key(kTab, state).empty());
  EXPECT_EQ(c.prompt().text, "AMD");
  // The broker's answer joins the candidates, in order, cycling on from the one shown.
  c.on_search_answer("a", {"ABNB"}, state);
  c.handle_key(kTab, state);
  EXPECT_EQ(c.prompt().text, "AAPL");
  c.handle_key(kTab, state);
  EXPECT_EQ(c.prompt().text, "ABNB");

  requests = c.handle_key(named_key(KeyCode::enter), state);
  EXPECT_EQ(c.mode(), Mode::normal);
  EXPECT_EQ(c.selection().focus, "ABNB");
  EXPECT_EQ(c.selection().pane, Pane::watchlist);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], (BrokerRequest{RequestKind::subscribe_quotes, {"ABNB"}, {}}));
}

TEST(Controller, EscLeavesThePromptWithoutWatching) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  Controller c;
  c.handle_key(character_key(U'/'), state);
  c.handle_key(character_key(U'q'), state);  // typed, not quit
  EXPECT_FALSE(c.quit_requested());
  c.handle_key(named_key(KeyCode::escape), state);
  EXPECT_EQ(c.mode(), Mode::normal);
  EXPECT_TRUE(state.watched_symbols().empty());
  c.handle_key(character_key(U'q'), state);
  EXPECT_TRUE(c.quit_requested());
}

TEST(Controller, ReconnectOnlyWhenDisconnected) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  Controller c;
  EXPECT_TRUE(c.handle_key(character_key(U'r'), state).empty());
  state.on_channel_closed(kWall);
  const auto requests = c.handle_key(character_key(U'r'), state);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, RequestKind::reconnect);
}

// Pasted text is typed where text is typed and nowhere else becomes keys: a paste holding
// "q" or a hotkey's character neither quits nor trades.
TEST(Controller, PasteIsTextInThePromptAndNothingElsewhere) {
  ScreenState state("ibkr", paper_account(), {"MSFT"}, kStart);
  Controller c;
  c.start(state);
  c.handle_paste("q!/", state);
  EXPECT_FALSE(c.quit_requested());
  EXPECT_EQ(c.mode(), Mode::normal);

  c.handle_key(character_key(U'/'), state);
  c.handle_paste("AAPL\r\x1b[A", state);
  EXPECT_EQ(c.mode(), Mode::symbol_prompt);
  EXPECT_EQ(c.prompt().text, "AAPL");
  EXPECT_TRUE(state.watched_symbols() == std::vector<std::string>{"MSFT"});
}

// The chart shows by default from 160 columns; `g` turns it the other way, and that choice
// outlasts a resize. Its bars are asked for once per symbol, and only while it is shown.
TEST(Controller, GTogglesTheChartAndItsBarsAreAskedForOnce) {
  ScreenState state("ibkr", paper_account(), {"AAPL"}, kStart);
  Controller c;
  c.start(state);
  auto bar_requests = [&] {
    int n = 0;
    for (const auto& request : c.tick(state, kStart, kWall)) {
      if (request.kind == RequestKind::today_bars) {
        EXPECT_EQ(request.text, "AAPL");
        ++n;
      }
    }
    return n;
  };
  c.on_resize(100);
  EXPECT_FALSE(c.keyboard().chart_shown);
  EXPECT_EQ(bar_requests(), 0);
  c.on_resize(160);
  EXPECT_TRUE(c.keyboard().chart_shown);
  EXPECT_EQ(bar_requests(), 1);
  EXPECT_EQ(bar_requests(), 0);

  EXPECT_TRUE(c.handle_key(character_key(U'g'), state).empty());
  EXPECT_FALSE(c.keyboard().chart_shown);
  c.on_resize(200);
  EXPECT_FALSE(c.keyboard().chart_shown);
  c.on_resize(80);
  c.handle_key(character_key(U'g'), state);
  EXPECT_TRUE(c.keyboard().chart_shown);

  // A fresh session asks again: what happened while away is the broker's to tell.
  state.on_reconnected(paper_account(), kStart, kWall);
  EXPECT_EQ(bar_requests(), 1);

  // `g` is a built-in key: a hotkey on it, or on G (Caps Lock), is refused.
  EXPECT_TRUE(clashes_with_builtin(character_key(U'g')));
  EXPECT_TRUE(clashes_with_builtin(character_key(U'G')));
}

}  // namespace
}  // namespace vellix_tui
