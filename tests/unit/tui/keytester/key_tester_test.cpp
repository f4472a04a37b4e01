// The key tester: each read's bytes, chords and what they would do, with nothing sent; a
// paste is never keys, so a pasted "q" does not quit.
#include "keytester/key_tester.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.hpp"

namespace vellix_tui {
namespace {

std::vector<Binding> default_bindings() {
  auto parsed = parse_bindings(vellix_core::config::default_hotkeys());
  EXPECT_TRUE(parsed.has_value());
  return parsed ? *parsed : std::vector<Binding>{};
}

void press(KeyTester& tester, const std::string& bytes) {
  tester.record(bytes, decode_keys(bytes, InputPaused::yes));
}

TEST(KeyTester, ShowsEachKeyWithItsBindingAndOrder) {
  KeyTester tester(default_bindings());
  press(tester, "!");
  press(tester, "\x1b" "1");
  press(tester, "C");
  press(tester, "\x1b[3~k");
  press(tester, "\x1b[200~AAPL q\x1b[201~");
  press(tester, "\x1b[O");
  const std::vector<TestedKey> expected = {
      {"21", "!", "hotkey 1: limit_buy qty 1", "BUY 1 SAMPLE LIMIT 100.01 on TEST1"},
      {"1b 31", "Alt+1", "hotkey 3: limit_sell qty 1 offset 0.05",
       "SELL 1 SAMPLE LIMIT 99.94 on TEST1"},
      {"43", "Shift+C", "hotkey 5: close_half", "SELL 50 SAMPLE MARKET on TEST1"},
      {"1b 5b 33 7e 6b", "Delete", "built-in: Cancel selected order", ""},
      {"", "k", "built-in: Select up", ""},
      {"1b 5b 32 30 30 7e 41 41 50 4c 20 71 1b 5b 32 30 31 7e", "Paste",
       "6 bytes of pasted text: never read as keys", ""},
      {"1b 5b 4f", "FocusOut", "window lost the focus: an armed screen disarms", ""},
  };
  EXPECT_EQ(std::vector<TestedKey>(tester.keys().begin(), tester.keys().end()), expected);
  EXPECT_FALSE(tester.quit_requested());

  press(tester, "q");
  EXPECT_TRUE(tester.quit_requested());
}

// Prices on whole ticks, up for a buy and down for a sell, without binary noise; half a
// position rounds down, and closes all of it when that is nothing.
TEST(KeyTester, SampleOrders) {
  const struct {
    Binding binding;
    SampleMarket market;
    std::string order;
  } cases[] = {
      {{1, "b", {}, HotkeyAction::limit_buy, 1.0, 0.05}, {"AAPL", "A1", 187.74, 187.79, 10, 0.01},
       "BUY 1 AAPL LIMIT 187.84 on A1"},
      {{1, "b", {}, HotkeyAction::limit_buy, 2.5, 0.004}, {"AAPL", "A1", 187.74, 187.79, 10, 0.01},
       "BUY 2.5 AAPL LIMIT 187.80 on A1"},
      {{1, "b", {}, HotkeyAction::limit_sell, 1.0, 0.004}, {"AAPL", "A1", 187.74, 187.79, 10, 0.01},
       "SELL 1 AAPL LIMIT 187.73 on A1"},
      {{1, "b", {}, HotkeyAction::market_sell, 3.0, 0}, {}, "SELL 3 SAMPLE MARKET on TEST1"},
      {{1, "b", {}, HotkeyAction::close_half, {}, 0}, {"S", "A", 1, 2, -7, 0.01},
       "BUY 3 S MARKET on A"},
      {{1, "b", {}, HotkeyAction::close_half, {}, 0}, {"S", "A", 1, 2, 1, 0.01},
       "SELL 1 S MARKET on A"},
      {{1, "b", {}, HotkeyAction::close_position, {}, 0}, {"S", "A", 1, 2, -7, 0.01},
       "BUY 7 S MARKET on A"},
  };
  for (const auto& c : cases) EXPECT_EQ(sample_order(c.binding, c.market), c.order);
}

}  // namespace
}  // namespace vellix_tui
