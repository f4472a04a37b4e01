// The keys of the log pane and of watchlist care: Tab reaches the log without moving the
// focus, its keys act only there, and Delete removes a watched symbol, asking to save only
// the configuration file's own symbols.
#include "app/controller.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;

const Key kTab = named_key(KeyCode::tab);
const Key kUp = named_key(KeyCode::up);
const Key kDown = named_key(KeyCode::down);
const Key kDelete = named_key(KeyCode::del);
const Key kEnter = named_key(KeyCode::enter);

std::vector<std::string> watchlist_rows(const ScreenState& state) {
  std::vector<std::string> out;
  for (const auto& row : pane_rows(state, Pane::watchlist)) out.push_back(row.symbol);
  return out;
}

TEST(LogKeys, TabReachesTheLogWhoseKeysActThereOnly) {
  ScreenState state("ibkr", paper_account(), {"AAPL"}, kStart);
  for (int i = 0; i < 20; ++i) state.log(LogLevel::info, "line " + std::to_string(i), kWall);
  Controller c;
  c.start(state);
  // Elsewhere the log's keys do nothing, Enter included.
  for (const Key& key : {kEnter, named_key(KeyCode::page_up), named_key(KeyCode::home)}) {
    EXPECT_TRUE(c.handle_key(key, state).empty());
    EXPECT_EQ(c.mode(), Mode::normal);
    EXPECT_EQ(c.selection().log.number, std::nullopt);
  }

  for (int i = 0; i < 3; ++i) c.handle_key(kTab, state);
  EXPECT_EQ(c.selection().pane, Pane::log);
  EXPECT_EQ(c.selection().focus, "AAPL");  // reading the log keeps the focused symbol
  const auto& log = state.log_entries();
  const auto at = [&] { return *log_index(c.selection().log, log); };
  EXPECT_EQ(at(), 19u);
  c.handle_key(kUp, state);
  EXPECT_EQ(at(), 18u);
  c.set_log_page(5);
  c.handle_key(named_key(KeyCode::page_up), state);
  EXPECT_EQ(at(), 13u);
  c.handle_key(named_key(KeyCode::page_down), state);
  c.handle_key(kDown, state);
  EXPECT_EQ(at(), 19u);
  c.handle_key(named_key(KeyCode::home), state);
  EXPECT_EQ(at(), 0u);
  c.handle_key(named_key(KeyCode::end), state);
  EXPECT_EQ(at(), 19u);

  c.handle_key(named_key(KeyCode::home), state);
  c.handle_key(kEnter, state);
  EXPECT_EQ(c.mode(), Mode::log_line);
  EXPECT_EQ(c.keyboard().selection.log.number, log.front().number);
  c.handle_key(character_key(U'j'), state);  // the overlay reads no other key
  EXPECT_EQ(c.mode(), Mode::log_line);
  c.handle_key(named_key(KeyCode::escape), state);
  EXPECT_EQ(c.mode(), Mode::normal);

  c.handle_key(kTab, state);
  EXPECT_EQ(c.selection().pane, Pane::watchlist);
  // Back to the log: its newest line again.
  c.handle_key(named_key(KeyCode::back_tab, kShift), state);
  EXPECT_EQ(c.selection().pane, Pane::log);
  EXPECT_EQ(at(), 19u);
}

TEST(WatchlistKeys, DeleteRemovesAndSavesOnlyTheFilesSymbols) {
  // TSLA came with --symbol; AAPL and MSFT from the file; NVDA is held.
  auto app = paper_account();
  app.apply(event::Positions{"ACC-1", {position("NVDA", 5, 100)}});
  ScreenState state("ibkr", std::move(app), {"TSLA", "AAPL", "MSFT", "NVDA"}, kStart);
  Controller c;
  c.keep_watchlist_in_file({"AAPL", "MSFT", "NVDA"});
  c.start(state);
  c.handle_key(kDown, state);
  EXPECT_EQ(c.selection().focus, "AAPL");

  auto requests = c.handle_key(kDelete, state);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, RequestKind::save_watchlist);
  EXPECT_EQ(requests[0].symbols, (std::vector<std::string>{"MSFT", "NVDA"}));
  EXPECT_EQ(watchlist_rows(state), (std::vector<std::string>{"TSLA", "MSFT", "NVDA"}));
  EXPECT_EQ(c.selection().focus, "MSFT");  // the row below takes its place
  EXPECT_EQ(state.log_entries().back().text, "Removed AAPL from the watchlist");

  // The held symbol leaves the file and stays on screen while the position is open.
  c.handle_key(kDown, state);
  requests = c.handle_key(kDelete, state);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].symbols, std::vector<std::string>{"MSFT"});
  EXPECT_EQ(watchlist_rows(state), (std::vector<std::string>{"TSLA", "MSFT", "NVDA"}));

  // A symbol of the command line is removed for the session and never written.
  c.handle_key(named_key(KeyCode::up), state);
  c.handle_key(named_key(KeyCode::up), state);
  EXPECT_EQ(c.selection().focus, "TSLA");
  EXPECT_TRUE(c.handle_key(kDelete, state).empty());
  EXPECT_EQ(watchlist_rows(state), (std::vector<std::string>{"MSFT", "NVDA"}));
  EXPECT_EQ(state.log_entries().back().text,
            "Removed TSLA from the watchlist for this session (the configuration file does not "
            "list it)");

  // `d` in the watchlist still only cancels orders, and says where.
  EXPECT_TRUE(c.handle_key(character_key(U'd'), state).empty());
  EXPECT_EQ(watchlist_rows(state), (std::vector<std::string>{"MSFT", "NVDA"}));
  EXPECT_EQ(state.log_entries().back().text, "Not sent: select a working order in the orders pane");
}

TEST(WatchlistKeys, WithoutAFileRemovalsLastTheSession) {
  ScreenState state("dxtrade", paper_account(), {"AAPL"}, kStart);
  Controller c;
  c.start(state);
  EXPECT_TRUE(c.handle_key(kDelete, state).empty());
  EXPECT_TRUE(watchlist_rows(state).empty());
  EXPECT_EQ(c.selection().focus, std::nullopt);
  // Nothing left to remove.
  EXPECT_TRUE(c.handle_key(kDelete, state).empty());
  EXPECT_EQ(state.log_entries().back().text, "Nothing removed: select a symbol in the watchlist");
}

TEST(WatchlistKeys, ATypedSymbolIsUpperCased) {
  ScreenState state("ibkr", paper_account(), {}, kStart);
  Controller c;
  c.handle_key(character_key(U'/'), state);
  for (char32_t ch : {U'a', U'a', U'P', U'l', U'.', U'b'}) c.handle_key(character_key(ch), state);
  auto requests = c.handle_key(kEnter, state);
  EXPECT_EQ(c.selection().focus, "AAPL.B");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].symbols, std::vector<std::string>{"AAPL.B"});
}

}  // namespace
}  // namespace vellix_tui
