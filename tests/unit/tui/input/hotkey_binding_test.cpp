// Configured hotkeys: which chords, actions and numbers are taken, and the one line that
// stops the start-up for each that is not.
#include "input/hotkey_binding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vellix_tui {
namespace {

using vellix_core::config::HotkeyBinding;

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ChordCase {
  std::string key;
  std::optional<Key> taken;  // the key it binds, or absent when refused
  std::string why;           // the refusal after "Hotkey 1 (KEY -> limit_buy): "
};

TEST(HotkeyBinding, ChordTable) {
  const std::vector<ChordCase> cases = {
      // Letters: as written, Shift makes the upper case, Alt is Esc first, Ctrl the control byte.
      {"b", character_key(U'b'), ""},
      {"Shift+C", character_key(U'C'), ""},
      {"shift+c", character_key(U'C'), ""},
      {"Alt+b", character_key(U'b', kAlt), ""},
      {"Alt+Shift+b", character_key(U'B', kAlt), ""},
      {"Ctrl+B", character_key(U'b', kCtrl), ""},
      {"Ctrl+Alt+b", character_key(U'b', kCtrl | kAlt), ""},
      {"Ctrl+Shift+B", std::nullopt, "Ctrl+Shift with a letter sends the same byte as Ctrl alone"},
      {"Ctrl+I", std::nullopt, "Ctrl+I is the Tab key"},
      {"ctrl+m", std::nullopt, "Ctrl+M is the Enter key"},
      {"Ctrl+J", std::nullopt, "Ctrl+J is the Enter key"},
      {"Ctrl+H", std::nullopt, "Ctrl+H is the Backspace key"},
      {"Ctrl+[", std::nullopt, "Ctrl+[ is the Esc key"},
      {"Ctrl+Alt+c", std::nullopt, "Ctrl+C is the terminal's interrupt"},
      {"Ctrl+Z", std::nullopt, "Ctrl+Z is the terminal's suspend"},
      {"Ctrl+S", std::nullopt, "Ctrl+S is the terminal's stop"},
      {"Ctrl+Q", std::nullopt, "Ctrl+Q is the terminal's start"},
      {"Ctrl+\\", std::nullopt, "Ctrl+\\ is the terminal's quit"},
      {"Alt+[", std::nullopt, "Alt+[ begins an escape sequence"},
      {"Alt+O", std::nullopt, "Alt+O begins an escape sequence"},
      {"Alt+Shift+o", std::nullopt, "Alt+O begins an escape sequence"},
      {"Alt+o", character_key(U'o', kAlt), ""},
      // Digits and symbols.
      {"5", character_key(U'5'), ""},
      {"Alt+9", character_key(U'9', kAlt), ""},
      {"Shift+1", std::nullopt, "Shift with a digit depends on the keyboard layout"},
      {"Alt+Shift+1", std::nullopt, "Shift with a digit depends on the keyboard layout"},
      {"Ctrl+1", std::nullopt, "Ctrl with a digit is not sent alike by all terminals"},
      {"Shift+!", character_key(U'!'), ""},
      {"%", character_key(U'%'), ""},
      {"Alt+%", character_key(U'%', kAlt), ""},
      {"Ctrl+%", std::nullopt, "Ctrl with a symbol is not sent alike by all terminals"},
      // Named keys, alone only.
      {"F1", function_key(1), ""},
      {"f12", function_key(12), ""},
      {"Space", character_key(U' '), ""},
      {"Shift+F5", std::nullopt, "this key takes no modifiers"},
      {"Ctrl+Up", std::nullopt, "this key takes no modifiers"},
      {"Alt+Space", std::nullopt, "this key takes no modifiers"},
      {"Tab", std::nullopt, "Tab, Esc and Backspace belong to the screen"},
      {"Esc", std::nullopt, "Tab, Esc and Backspace belong to the screen"},
      // Not chords at all.
      {"F13", std::nullopt, "not a key chord"},
      {"Hyper+b", std::nullopt, "not a key chord"},
      {"", std::nullopt, "not a key chord"},
      {"\x01", std::nullopt, "not a key a terminal sends"},
      // The built-in keys, and the other case of a built-in letter.
      {"q", std::nullopt, "q is a built-in key (Quit)"},
      {"Delete", std::nullopt, "Delete is a built-in key (Cancel selected order)"},
      {"Up", std::nullopt, "Up is a built-in key (Select up)"},
      {"Shift+A", std::nullopt,
       "Shift+A is the other case of the built-in key a (Arm/Safe); Caps Lock turns one into "
       "the other"},
      {"J", std::nullopt,
       "Shift+J is the other case of the built-in key j (Select down); Caps Lock turns one into the "
       "other"},
      {"?", std::nullopt, "? is a built-in key (Keys)"},
      // y answers a question: as a hotkey, pressing it twice would confirm itself.
      {"y", std::nullopt, "y is a built-in key (Send what is asked)"},
      {"Shift+Y", std::nullopt,
       "Shift+Y is the other case of the built-in key y (Send what is asked); Caps Lock turns "
       "one into the other"},
      // The keys that move orders, open the order line and the chart, and read the log: taken
      // by the screen before any hotkey could be bound to them.
      {"]", std::nullopt, "] is a built-in key (Move the selected order one tick up)"},
      {"[", std::nullopt, "[ is a built-in key (Move the selected order one tick down)"},
      {"}", std::nullopt, "} is a built-in key (Move the selected order ten ticks up)"},
      {"{", std::nullopt, "{ is a built-in key (Move the selected order ten ticks down)"},
      {"+", std::nullopt, "+ is a built-in key (Raise the selected order's quantity one increment)"},
      {"-", std::nullopt, "- is a built-in key (Lower the selected order's quantity one increment)"},
      {"o", std::nullopt, "o is a built-in key (Order line)"},
      {"Shift+O", std::nullopt,
       "Shift+O is the other case of the built-in key o (Order line); Caps Lock turns one into "
       "the other"},
      {"g", std::nullopt, "g is a built-in key (Show or hide the chart)"},
      {"G", std::nullopt,
       "Shift+G is the other case of the built-in key g (Show or hide the chart); Caps Lock "
       "turns one into the other"},
      {"PageUp", std::nullopt, "PageUp is a built-in key (Scroll the log up a page)"},
      {"PageDown", std::nullopt, "PageDown is a built-in key (Scroll the log down a page)"},
      {"Home", std::nullopt, "Home is a built-in key (Oldest log line)"},
      {"End", std::nullopt, "End is a built-in key (Newest log line)"},
      {"Enter", std::nullopt, "Enter is a built-in key (Show the selected log line whole)"},
      // Alt with them is a key of its own.
      {"Alt+]", character_key(U']', kAlt), ""},
      {"Alt+g", character_key(U'g', kAlt), ""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bindings({HotkeyBinding{c.key, "limit_buy", 1.0, std::nullopt}});
    if (c.taken) {
      ASSERT_TRUE(parsed.has_value()) << c.key << ": " << parsed.error();
      EXPECT_EQ(parsed->at(0).key, *c.taken) << c.key;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.key;
      EXPECT_EQ(parsed.error(), "Hotkey 1 (" + c.key + " -> limit_buy): " + c.why);
    }
  }
}

TEST(HotkeyBinding, DefaultBindingsAreTaken) {
  auto parsed = parse_bindings(vellix_core::config::default_hotkeys());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->size(), 6u);
  const Binding& alt_one = parsed->at(2);
  EXPECT_EQ(alt_one.position, 3u);
  EXPECT_EQ(alt_one.key_text, "Alt+1");
  EXPECT_EQ(alt_one.key, character_key(U'1', kAlt));
  EXPECT_EQ(alt_one.action, HotkeyAction::limit_sell);
  EXPECT_EQ(alt_one.quantity, 1.0);
  EXPECT_EQ(alt_one.price_offset, 0.05);
  const Binding& close_half = parsed->at(4);
  EXPECT_EQ(close_half.action, HotkeyAction::close_half);
  EXPECT_EQ(close_half.quantity, std::nullopt);
  EXPECT_EQ(close_half.price_offset, 0.0);

  EXPECT_EQ(find_binding(*parsed, character_key(U'X')), &parsed->at(5));
  EXPECT_EQ(find_binding(*parsed, character_key(U'x')), nullptr);
}

TEST(HotkeyBinding, ActionsAndNumbers) {
  const struct {
    HotkeyBinding binding;
    std::string why;  // empty: taken
  } cases[] = {
      {{"b", "market_buy", 0.5, std::nullopt}, ""},
      {{"b", "flatten", std::nullopt, std::nullopt}, ""},
      {{"b", "cancel_all", std::nullopt, 0.0}, ""},
      {{"b", "buy", 1.0, std::nullopt},
       "unknown action, expected one of limit_buy, limit_sell, market_buy, market_sell, "
       "close_position, close_half, cancel_all, flatten"},
      {{"b", "Limit_Buy", 1.0, std::nullopt},
       "unknown action, expected one of limit_buy, limit_sell, market_buy, market_sell, "
       "close_position, close_half, cancel_all, flatten"},
      {{"b", "limit_sell", std::nullopt, 0.05}, "limit_sell needs a quantity"},
      {{"b", "market_buy", 0.0, std::nullopt}, "quantity 0 is not above zero"},
      {{"b", "market_buy", -2.0, std::nullopt}, "quantity -2 is not above zero"},
      {{"b", "market_buy", kInf, std::nullopt}, "quantity inf is not a finite number"},
      {{"b", "market_buy", std::nan(""), std::nullopt}, "quantity nan is not a finite number"},
      {{"b", "close_half", -1.0, std::nullopt}, "quantity -1 is not above zero"},
      {{"b", "limit_buy", 1.0, -0.05}, "price_offset -0.05 is below zero"},
      {{"b", "limit_buy", 1.0, kInf}, "price_offset inf is not a finite number"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bindings({c.binding});
    if (c.why.empty()) {
      EXPECT_TRUE(parsed.has_value()) << c.binding.action << ": " << parsed.error();
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.binding.action;
      EXPECT_EQ(parsed.error(), "Hotkey 1 (b -> " + c.binding.action + "): " + c.why);
    }
  }
  for (const char* name : {"limit_buy", "close_half", "flatten"}) {
    EXPECT_EQ(action_name(*parse_action(name)), name);
  }
}

// The position is the binding's place in the file, and the first of two bindings on one key
// is named, whichever way each was written.
TEST(HotkeyBinding, SameKeyTwiceNamesBoth) {
  auto defaults = vellix_core::config::default_hotkeys();
  defaults.push_back({"C", "cancel_all", std::nullopt, std::nullopt});
  auto parsed = parse_bindings(defaults);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "Hotkey 7 (C -> cancel_all): the same key as hotkey 5 (Shift+C)");

  parsed = parse_bindings({{"Shift+!", "limit_buy", 1.0, std::nullopt},
                           {"!", "market_buy", 1.0, std::nullopt}});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "Hotkey 2 (! -> market_buy): the same key as hotkey 1 (Shift+!)");
}

}  // namespace
}  // namespace vellix_tui
