// Which chords a hotkey may use. Terminals send characters, not key presses, so only the
// chords every terminal sends the same way, and no other key shares, are allowed; the rest are
// refused with the reason. One table, which the manual (vellix-tui(1), HOTKEY CHORDS) repeats.
//
//   auto chord = read_chord("Shift+1");
//   if (auto why = chord_refusal(*chord)) refuse(*why);  // "Shift with a digit depends on ..."
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "input/key_chord.hpp"

namespace vellix_tui {

enum class KeyGroup : std::uint8_t {
  letter,       // a-z, A-Z
  digit,        // 0-9
  symbol,       // any other printable character
  named,        // F1-F12, Enter, Space, Up, Down, Left, Right, Home, End, PageUp, PageDown, Delete
  screen_only,  // Tab, Shift+Tab, Esc, Backspace
};

// One cell of the table: a key group with no modifier (kNoMods), one modifier, or a
// combination refused although each of its parts is allowed. A chord is allowed when no
// refusing row of its group is covered by its modifiers.
struct ChordRule {
  KeyGroup group;
  std::uint8_t modifier;
  bool allowed;
  std::string_view meaning;  // allowed: what the terminal sends; refused: why
};

// A single chord refused although its group and modifiers are allowed: `key` is what the
// terminal would send, matched when it carries at least `mods`.
struct ChordException {
  std::uint8_t mods;
  char32_t ch;
  std::string_view why;
};

[[nodiscard]] std::span<const ChordRule> chord_rules();
[[nodiscard]] std::span<const ChordException> chord_exceptions();

// Absent when a hotkey may use the chord; otherwise why not.
[[nodiscard]] std::optional<std::string_view> chord_refusal(const WrittenChord& chord);

}  // namespace vellix_tui
