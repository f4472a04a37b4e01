// Terminal input bytes to key events: a pure function, so every byte sequence a terminal may
// send is a line in a table test.
//
//   DecodedKeys d = decode_keys(pending, InputPaused::no);
//   for (const Key& k : d.keys) handle(k);
//   pending.erase(0, d.consumed);   // an unfinished escape sequence stays for the next read
//
// A lone ESC is ambiguous: the start of a sequence, Alt+key, or the Escape key. It is held
// back until more bytes come or the input has paused (the caller's time-out, ~25 ms), and
// only then read as Escape.
//
// Events that are not keys travel in `keys` too, in the order they came:
// - A paste is one Key{KeyCode::paste} whose `ch` is the index of its text in `pastes`. A
//   bracketed paste (ESC[200~ text ESC[201~, turned on by the renderer) is held back whole
//   until its end arrives, pause or not. A burst, kBurstCharacters or more typed characters
//   in one call (one read of the terminal), is no typing but a paste from a terminal without
//   bracketed paste: all keys of that call become one paste of their bytes. One move key
//   repeated alone (a held `]`) is the exception: those are presses.
// - Focus reports (ESC[I, ESC[O, turned on by the renderer) are KeyCode::focus_in and
//   focus_out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "input/key.hpp"

namespace vellix_tui {

enum class InputPaused { no, yes };

inline constexpr std::size_t kBurstCharacters = 3;

struct DecodedKeys {
  std::vector<Key> keys;
  std::vector<std::string> pastes;  // the text of each KeyCode::paste in `keys`
  std::size_t consumed = 0;  // bytes used; the rest begins an unfinished sequence
};

// How to read many typed characters in one call: as a paste (terminal input), or as the keys
// they are (the text of a paste itself, read for what it types).
enum class Bursts { paste, keys };

[[nodiscard]] DecodedKeys decode_keys(std::string_view bytes, InputPaused paused,
                                      Bursts bursts = Bursts::paste);

}  // namespace vellix_tui
