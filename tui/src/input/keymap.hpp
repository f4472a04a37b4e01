// The built-in keys: one table, so help, the key bar and the check of configured hotkeys all
// read the same list. Built-in keys stay clear of the default hotkey chords (!, @, Alt+1,
// Alt+2, C, X) and of their other case (c, x): cancelling an order is `d`, not `c`.
//
//   if (auto action = builtin_action(key, Mode::normal)) controller.run(*action);
//   if (clashes_with_builtin(*parse_chord(binding.key))) refuse(binding);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "input/key.hpp"

namespace vellix_tui {

// What the keyboard is doing: browsing the panes, typing a symbol, reading the key help,
// answering "y/n" to an order about to be sent, or typing the account id to arm a live
// account. In the last two the controller reads the keys itself (`y` sends, any other key
// drops; text, Enter, Esc), so only Ctrl-C is in the table for them.
// A log line shown whole is an overlay of its own, left with Esc. The order line takes typed
// text like a prompt, with Enter, Esc, Backspace, Up and Down its own.
enum class Mode : std::uint8_t { normal, symbol_prompt, help, confirm, arm_prompt, log_line, order_line };

enum class Action : std::uint8_t {
  quit,
  next_pane,
  previous_pane,
  select_up,
  select_down,
  open_symbol_prompt,
  show_help,
  reconnect,
  close_overlay,    // Esc: leave the prompt or the help
  complete_symbol,  // Tab in the prompt
  accept_symbol,    // Enter in the prompt
  erase_character,  // Backspace in the prompt
  toggle_arm,             // SAFE <-> ARMED: whether hotkeys send orders
  cancel_selected_order,  // the working order selected in the orders pane
  send_answered,          // `y` to a question: send what it showed
  toggle_chart,           // shows or hides the focused symbol's chart
  remove_watched_symbol,  // Delete in the watchlist
  log_page_up,            // PgUp/PgDn/Home/End/Enter act in the log pane
  log_page_down,
  log_oldest,
  log_newest,
  show_log_line,
  open_order_line,  // `o`
  send_order_line,  // Enter in the order line: through the rails
  recall_earlier,   // Up/Down in the order line
  recall_later,
  reserved,  // a key kept for a use still to come: refused as a hotkey, does nothing yet
};

inline constexpr std::uint8_t mode_bit(Mode mode) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(mode));
}
inline constexpr std::uint8_t kEveryMode = mode_bit(Mode::normal) |
                                           mode_bit(Mode::symbol_prompt) | mode_bit(Mode::help) |
                                           mode_bit(Mode::confirm) | mode_bit(Mode::arm_prompt) |
                                           mode_bit(Mode::log_line) | mode_bit(Mode::order_line);

struct BuiltinKey {
  Key key;
  Action action;
  std::uint8_t modes;      // mode_bit()s where the key works
  std::string_view shown;  // how the key bar and the help name it; empty: not in the key bar
  std::string_view label;  // what it does
};

[[nodiscard]] std::span<const BuiltinKey> builtin_keys();

// The action of `key` in `mode`; absent for keys the mode does not bind (in the symbol
// prompt, printable characters are typed instead).
[[nodiscard]] std::optional<Action> builtin_action(const Key& key, Mode mode);

// The built-in key a configured hotkey on `key` would collide with: a key of the normal mode
// (where hotkeys act), or the other case of such a letter (Caps Lock turns one into the
// other). Null if none.
[[nodiscard]] const BuiltinKey* builtin_clash(const Key& key);
[[nodiscard]] bool clashes_with_builtin(const Key& key);

}  // namespace vellix_tui
