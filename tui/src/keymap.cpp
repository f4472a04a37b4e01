// The table of built-in keys.
#include "keymap.hpp"

#include <array>

namespace vellix_tui {

namespace {

constexpr std::uint8_t kNormal = mode_bit(Mode::normal);
constexpr std::uint8_t kPrompt = mode_bit(Mode::symbol_prompt);
constexpr std::uint8_t kHelp = mode_bit(Mode::help);

// Order is the order of the key bar and of the help.
constexpr std::array kBuiltinKeys = {
    BuiltinKey{character_key(U'q'), Action::quit, kNormal | kHelp, "q", "Quit"},
    BuiltinKey{character_key(U'c', kCtrl), Action::quit, kEveryMode, "", "Quit"},
    BuiltinKey{named_key(KeyCode::tab), Action::next_pane, kNormal, "Tab", "Next pane"},
    BuiltinKey{named_key(KeyCode::back_tab, kShift), Action::previous_pane, kNormal, "",
               "Previous pane"},
    BuiltinKey{named_key(KeyCode::up), Action::select_up, kNormal, "Up/k", "Select"},
    BuiltinKey{character_key(U'k'), Action::select_up, kNormal, "", "Select up"},
    BuiltinKey{named_key(KeyCode::down), Action::select_down, kNormal, "", "Select down"},
    BuiltinKey{character_key(U'j'), Action::select_down, kNormal, "Down/j", "Select"},
    BuiltinKey{character_key(U'/'), Action::open_symbol_prompt, kNormal, "/", "Symbol"},
    BuiltinKey{character_key(U'?'), Action::show_help, kNormal | kHelp, "?", "Keys"},
    BuiltinKey{character_key(U'r'), Action::reconnect, kNormal, "r", "Reconnect"},
    BuiltinKey{character_key(U'a'), Action::toggle_arm, kNormal, "a", "Arm/disarm"},
    BuiltinKey{character_key(U'd'), Action::cancel_selected_order, kNormal, "d/Del",
               "Cancel order"},
    BuiltinKey{named_key(KeyCode::del), Action::cancel_selected_order, kNormal, "",
               "Cancel order"},
    BuiltinKey{named_key(KeyCode::escape), Action::close_overlay, kPrompt | kHelp, "Esc", "Back"},
    BuiltinKey{named_key(KeyCode::tab), Action::complete_symbol, kPrompt, "Tab", "Complete"},
    BuiltinKey{named_key(KeyCode::enter), Action::accept_symbol, kPrompt, "Enter",
               "Watch and focus"},
    BuiltinKey{named_key(KeyCode::backspace), Action::erase_character, kPrompt, "", "Erase"},
};

}  // namespace

// The span looks into a constant table with static storage, so it and pointers to its entries stay
// valid for the whole run.
std::span<const BuiltinKey> builtin_keys() { return kBuiltinKeys; }

// Key and mode must both match, and the first such entry wins. That lets one key stand in the
// table twice: Tab in the symbol prompt passes over next_pane, whose modes hold only the normal
// bit, and finds complete_symbol. Two entries for the same key must not share a mode, or the later
// one would never be reached.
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

bool clashes_with_builtin(const Key& key) {
  for (const BuiltinKey& entry : kBuiltinKeys) {
    if (entry.key == key) return true;
  }
  return false;
}

}  // namespace vellix_tui
