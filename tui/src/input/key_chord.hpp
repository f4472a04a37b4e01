// Key chords as people write them ("Shift+!", "Alt+1", "Ctrl+C", "Tab", "Up") and as the
// screen shows them: the bridge between configured hotkeys and decoded keys.
//
//   parse_chord("Shift+C") == character_key(U'C')   // the shifted letter is the character
//   chord_name(character_key(U'1', kAlt)) == "Alt+1"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "input/key.hpp"

namespace vellix_tui {

// A chord as written, before the terminal's view of it: the modifiers named and the key
// without them (a named key, or the character exactly as written). The hotkey check needs
// this to tell "Shift+1" from "1" and "Ctrl+Shift+b" from "Ctrl+b".
struct WrittenChord {
  std::uint8_t mods = kNoMods;
  Key key;

  friend bool operator==(const WrittenChord&, const WrittenChord&) = default;
};

// Absent for a text that names no key: an unknown modifier, or not exactly one key name
// ("F5", "PageUp", "Space") or one character after the modifiers.
[[nodiscard]] std::optional<WrittenChord> read_chord(std::string_view text);

// The key the terminal sends for a written chord.
[[nodiscard]] Key chord_key(const WrittenChord& chord);

// read_chord then chord_key. Absent for a text that names no key. Shift on a character is absorbed into the character
// ("Shift+c" and "Shift+C" are 'C'; "Shift+!" is '!', whatever keyboard typed it).
[[nodiscard]] std::optional<Key> parse_chord(std::string_view text);

// The name of a key in the form parse_chord reads; upper-case letters show as "Shift+C", the
// space bar as "Space". The events that are not keys show as "Paste", "FocusIn", "FocusOut",
// which parse_chord does not read.
[[nodiscard]] std::string chord_name(const Key& key);

}  // namespace vellix_tui
