// The table of built-in keys.
#include "input/keymap.hpp"

#include <array>

namespace vellix_tui {

namespace {

constexpr std::uint8_t kNormal = mode_bit(Mode::normal);
constexpr std::uint8_t kPrompt = mode_bit(Mode::symbol_prompt);
constexpr std::uint8_t kHelp = mode_bit(Mode::help);
constexpr std::uint8_t kConfirm = mode_bit(Mode::confirm);
constexpr std::uint8_t kLogLine = mode_bit(Mode::log_line);
constexpr std::uint8_t kOrderLine = mode_bit(Mode::order_line);

// Order is the order of the key bar and of the help.
constexpr std::array kBuiltinKeys = {
    BuiltinKey{character_key(U'q'), Action::quit, kNormal | kHelp | kLogLine, "q", "Quit"},
    BuiltinKey{character_key(U'c', kCtrl), Action::quit, kEveryMode, "", "Quit"},
    BuiltinKey{named_key(KeyCode::tab), Action::next_pane, kNormal, "Tab", "Next pane"},
    BuiltinKey{named_key(KeyCode::back_tab, kShift), Action::previous_pane, kNormal, "",
               "Previous pane"},
    BuiltinKey{named_key(KeyCode::up), Action::select_up, kNormal, "Up/k", "Select up"},
    BuiltinKey{character_key(U'k'), Action::select_up, kNormal, "", "Select up"},
    BuiltinKey{named_key(KeyCode::down), Action::select_down, kNormal, "", "Select down"},
    BuiltinKey{character_key(U'j'), Action::select_down, kNormal, "Down/j", "Select down"},
    BuiltinKey{character_key(U'/'), Action::open_symbol_prompt, kNormal, "/", "Symbol"},
    BuiltinKey{character_key(U'?'), Action::show_help, kNormal | kHelp, "?", "Keys"},
    BuiltinKey{character_key(U'r'), Action::reconnect, kNormal, "r", "Reconnect"},
    BuiltinKey{character_key(U'a'), Action::toggle_arm, kNormal, "a", "Arm/Safe"},
    BuiltinKey{character_key(U'd'), Action::cancel_selected_order, kNormal, "d/Del",
               "Cancel selected order"},
    BuiltinKey{named_key(KeyCode::del), Action::cancel_selected_order, kNormal, "",
               "Cancel selected order"},
    // Delete's first entry names it for the clash check; in the watchlist it removes instead.
    BuiltinKey{named_key(KeyCode::del), Action::remove_watched_symbol, kNormal, "",
               "Remove selected symbol (watchlist)"},
    BuiltinKey{named_key(KeyCode::page_up), Action::log_page_up, kNormal, "PgUp",
               "Scroll the log up a page"},
    BuiltinKey{named_key(KeyCode::page_down), Action::log_page_down, kNormal, "PgDn",
               "Scroll the log down a page"},
    BuiltinKey{named_key(KeyCode::home), Action::log_oldest, kNormal, "Home", "Oldest log line"},
    BuiltinKey{named_key(KeyCode::end), Action::log_newest, kNormal, "End", "Newest log line"},
    BuiltinKey{named_key(KeyCode::enter), Action::show_log_line, kNormal, "Enter",
               "Show the selected log line whole"},
    BuiltinKey{character_key(U'o'), Action::open_order_line, kNormal, "o", "Order line"},
    BuiltinKey{character_key(U'g'), Action::toggle_chart, kNormal, "g", "Show or hide the chart"},
    // Kept now so that no configuration comes to depend on them.
    BuiltinKey{character_key(U']'), Action::reserved, kNormal, "",
               "Move the selected order one tick up"},
    BuiltinKey{character_key(U'['), Action::reserved, kNormal, "",
               "Move the selected order one tick down"},
    BuiltinKey{character_key(U'}'), Action::reserved, kNormal, "",
               "Move the selected order ten ticks up"},
    BuiltinKey{character_key(U'{'), Action::reserved, kNormal, "",
               "Move the selected order ten ticks down"},
    BuiltinKey{character_key(U'+'), Action::reserved, kNormal, "",
               "Raise the selected order's quantity one increment"},
    BuiltinKey{character_key(U'-'), Action::reserved, kNormal, "",
               "Lower the selected order's quantity one increment"},
    BuiltinKey{named_key(KeyCode::escape), Action::close_overlay, kPrompt | kHelp | kLogLine | kOrderLine, "Esc",
               "Back"},
    BuiltinKey{named_key(KeyCode::enter), Action::close_overlay, kLogLine, "", "Back"},
    BuiltinKey{named_key(KeyCode::tab), Action::complete_symbol, kPrompt, "Tab", "Complete"},
    BuiltinKey{named_key(KeyCode::enter), Action::accept_symbol, kPrompt, "Enter",
               "Watch and focus"},
    BuiltinKey{named_key(KeyCode::backspace), Action::erase_character, kPrompt | kOrderLine, "",
               "Erase"},
    BuiltinKey{named_key(KeyCode::enter), Action::send_order_line, kOrderLine, "Enter",
               "Send the order line"},
    BuiltinKey{named_key(KeyCode::up), Action::recall_earlier, kOrderLine, "Up",
               "Earlier order line"},
    BuiltinKey{named_key(KeyCode::down), Action::recall_later, kOrderLine, "Down",
               "Later order line"},
    BuiltinKey{character_key(U'y'), Action::send_answered, kConfirm, "y", "Send what is asked"},
};

}  // namespace

std::span<const BuiltinKey> builtin_keys() { return kBuiltinKeys; }

std::optional<Action> builtin_action(const Key& key, Mode mode) {
  for (const BuiltinKey& entry : kBuiltinKeys) {
    if (entry.key == key && (entry.modes & mode_bit(mode))) {
      // In help, '?' closes what it opened.
      if (mode == Mode::help && entry.action == Action::show_help) return Action::close_overlay;
      return entry.action;
    }
  }
  return std::nullopt;
}

namespace {

Key other_case(Key key) {
  if (key.code != KeyCode::character) return key;
  if (key.ch >= U'a' && key.ch <= U'z') key.ch = key.ch - U'a' + U'A';
  else if (key.ch >= U'A' && key.ch <= U'Z') key.ch = key.ch - U'A' + U'a';
  return key;
}

}  // namespace

const BuiltinKey* builtin_clash(const Key& key) {
  // Hotkeys act where the panes are browsed; elsewhere keys are typed. The key that answers a
  // question is kept from hotkeys too: pressing such a hotkey twice would confirm itself.
  const auto kept_from_hotkeys = [](const BuiltinKey& entry) {
    return (entry.modes & (mode_bit(Mode::normal) | mode_bit(Mode::confirm))) != 0;
  };
  for (const BuiltinKey& entry : kBuiltinKeys) {
    if (kept_from_hotkeys(entry) && entry.key == key) return &entry;
  }
  const Key flipped = other_case(key);
  if (flipped == key) return nullptr;
  for (const BuiltinKey& entry : kBuiltinKeys) {
    if (kept_from_hotkeys(entry) && entry.key == flipped) return &entry;
  }
  return nullptr;
}

bool clashes_with_builtin(const Key& key) { return builtin_clash(key) != nullptr; }

}  // namespace vellix_tui
