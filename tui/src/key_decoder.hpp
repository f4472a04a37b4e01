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
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "key.hpp"

namespace vellix_tui {

enum class InputPaused { no, yes };

struct DecodedKeys {
  std::vector<Key> keys;
  std::size_t consumed = 0;  // bytes used; the rest begins an unfinished sequence
};

[[nodiscard]] DecodedKeys decode_keys(std::string_view bytes, InputPaused paused);

}  // namespace vellix_tui
