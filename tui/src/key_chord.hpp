// Key chords as people write them ("Shift+!", "Alt+1", "Ctrl+C", "Tab", "Up") and as the
// screen shows them: the bridge between configured hotkeys and decoded keys.
//
//   parse_chord("Shift+C") == character_key(U'C')   // the shifted letter is the character
//   chord_name(character_key(U'1', kAlt)) == "Alt+1"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "key.hpp"

namespace vellix_tui {

// Absent for a text that names no key. Shift on a character is absorbed into the character
// ("Shift+c" and "Shift+C" are 'C'; "Shift+!" is '!', whatever keyboard typed it).
[[nodiscard]] std::optional<Key> parse_chord(std::string_view text);

// The name of a key in the form parse_chord reads; upper-case letters show as "Shift+C".
[[nodiscard]] std::string chord_name(const Key& key);

}  // namespace vellix_tui
