// Chord names both ways, and the built-in keys kept clear of the default hotkeys.
#include "input/keymap.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "input/key_chord.hpp"

namespace vellix_tui {
namespace {

TEST(KeyChord, ParsesTheWaysPeopleWriteChords) {
  const std::vector<std::pair<std::string, std::optional<Key>>> cases = {
      {"Shift+!", character_key(U'!')},
      {"Shift+C", character_key(U'C')},
      {"shift+c", character_key(U'C')},
      {"Alt+1", character_key(U'1', kAlt)},
      {"Ctrl+C", character_key(U'c', kCtrl)},
      {"ctrl+c", character_key(U'c', kCtrl)},
      {"Tab", named_key(KeyCode::tab)},
      {"Shift+Tab", named_key(KeyCode::back_tab, kShift)},
      {"Up", named_key(KeyCode::up)},
      {"F10", function_key(10)},
      {"space", character_key(U' ')},
      {"Ctrl++", character_key(U'+', kCtrl)},
      {"q", character_key(U'q')},
      {"Hyper+q", std::nullopt},
      {"qq", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(parse_chord(text), key) << text;
}

TEST(KeyChord, NamesReadBackAsTheSameKey) {
  for (const BuiltinKey& entry : builtin_keys()) {
    EXPECT_EQ(parse_chord(chord_name(entry.key)), entry.key) << chord_name(entry.key);
  }
  EXPECT_EQ(chord_name(character_key(U'C')), "Shift+C");
  EXPECT_EQ(chord_name(character_key(U'1', kAlt)), "Alt+1");
}

TEST(Keymap, BuiltinKeysLeaveTheDefaultHotkeysAndTheirOtherCaseFree) {
  for (const auto& binding : vellix_core::config::default_hotkeys()) {
    const auto key = parse_chord(binding.key);
    ASSERT_TRUE(key) << binding.key;
    EXPECT_FALSE(clashes_with_builtin(*key)) << binding.key;
  }
  EXPECT_FALSE(clashes_with_builtin(character_key(U'c')));
  EXPECT_FALSE(clashes_with_builtin(character_key(U'x')));
  EXPECT_TRUE(clashes_with_builtin(character_key(U'q')));
  EXPECT_TRUE(clashes_with_builtin(character_key(U'c', kCtrl)));
  // Caps Lock turns a built-in letter into its other case.
  EXPECT_TRUE(clashes_with_builtin(character_key(U'Q')));
  EXPECT_TRUE(clashes_with_builtin(character_key(U'D')));
  // Keys of the prompt and help only are free where hotkeys act.
  EXPECT_FALSE(clashes_with_builtin(named_key(KeyCode::backspace)));
}

TEST(Keymap, ActionsDependOnTheMode) {
  EXPECT_EQ(builtin_action(character_key(U'q'), Mode::normal), Action::quit);
  // In the prompt, letters are typed, and only Ctrl-C still quits.
  EXPECT_EQ(builtin_action(character_key(U'q'), Mode::symbol_prompt), std::nullopt);
  EXPECT_EQ(builtin_action(character_key(U'c', kCtrl), Mode::symbol_prompt), Action::quit);
  EXPECT_EQ(builtin_action(named_key(KeyCode::tab), Mode::normal), Action::next_pane);
  EXPECT_EQ(builtin_action(named_key(KeyCode::tab), Mode::symbol_prompt), Action::complete_symbol);
  EXPECT_EQ(builtin_action(character_key(U'?'), Mode::help), Action::close_overlay);
  EXPECT_EQ(builtin_action(character_key(U'X'), Mode::normal), std::nullopt);
  EXPECT_EQ(builtin_action(character_key(U'a'), Mode::normal), Action::toggle_arm);
  EXPECT_EQ(builtin_action(character_key(U'd'), Mode::normal), Action::cancel_selected_order);
  EXPECT_EQ(builtin_action(named_key(KeyCode::del), Mode::normal), Action::cancel_selected_order);
  // A question and the arming prompt read their keys themselves; only Ctrl-C still quits.
  for (const Mode mode : {Mode::confirm, Mode::arm_prompt}) {
    EXPECT_EQ(builtin_action(character_key(U'q'), mode), std::nullopt);
    EXPECT_EQ(builtin_action(character_key(U'a'), mode), std::nullopt);
    EXPECT_EQ(builtin_action(named_key(KeyCode::escape), mode), std::nullopt);
    EXPECT_EQ(builtin_action(character_key(U'c', kCtrl), mode), Action::quit);
  }
}

}  // namespace
}  // namespace vellix_tui
