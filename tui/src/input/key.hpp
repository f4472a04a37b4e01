// A key event as the screen understands it: a named key or a character, with the modifiers
// the terminal could tell us about.
//
//   Key{KeyCode::character, U'j'}           // the letter j
//   Key{KeyCode::character, U'1', kAlt}     // Alt+1
//   Key{KeyCode::tab}                       // Tab
//
// The input also carries a few events that are not keys, in the same stream so their order
// against the keys is kept: a paste (its text sits beside the keys, see DecodedKeys) and the
// terminal's window gaining or losing the focus. No configured chord can name them.
#pragma once

#include <cstdint>

namespace vellix_tui {

enum class KeyCode : std::uint8_t {
  character,  // `ch` holds the code point
  enter,
  escape,
  tab,
  back_tab,  // Shift+Tab
  backspace,
  up,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  del,
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  paste,      // text pasted at once; `ch` is its index in DecodedKeys::pastes
  focus_in,   // the terminal's window gained the focus
  focus_out,  // ... and lost it
};

// Modifier bits. Shift is only recorded for named keys: for characters the character itself
// says it ('C' is Shift+c).
inline constexpr std::uint8_t kNoMods = 0;
inline constexpr std::uint8_t kAlt = 1;
inline constexpr std::uint8_t kCtrl = 2;
inline constexpr std::uint8_t kShift = 4;

struct Key {
  KeyCode code = KeyCode::character;
  char32_t ch = 0;
  std::uint8_t mods = kNoMods;

  friend bool operator==(const Key&, const Key&) = default;
};

inline constexpr Key character_key(char32_t ch, std::uint8_t mods = kNoMods) {
  return Key{KeyCode::character, ch, mods};
}
inline constexpr Key named_key(KeyCode code, std::uint8_t mods = kNoMods) {
  return Key{code, 0, mods};
}
// F1 to F12: function_key(1) is F1.
inline constexpr Key function_key(int number, std::uint8_t mods = kNoMods) {
  return Key{static_cast<KeyCode>(static_cast<int>(KeyCode::f1) + number - 1), 0, mods};
}

}  // namespace vellix_tui
