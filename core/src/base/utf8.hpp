// Well-formed UTF-8: the one decoder behind every check, cut and escape of text in the library
// (the config reader and writer, the debug lines, the JSON writers).
#pragma once

#include <cstddef>
#include <string_view>

namespace vellix_core::platform {

// One well-formed sequence: its length in bytes (0 when the bytes are not one) and, when it
// is one, the code point it stands for.
struct Utf8Sequence {
  std::size_t length = 0;
  char32_t code_point = 0;
};

// The well-formed UTF-8 sequence starting at text[pos], or length 0 when the bytes there are
// not one: stray continuation bytes, overlong forms, surrogates, code points above U+10FFFF
// and sequences cut short. `pos` must be inside `text`.
[[nodiscard]] Utf8Sequence decode_utf8(std::string_view text, std::size_t pos) noexcept;

// Length of the well-formed sequence starting at text[pos] (1 for ASCII), or 0 (see above).
[[nodiscard]] inline std::size_t utf8_sequence_length(std::string_view text,
                                                      std::size_t pos) noexcept {
  return decode_utf8(text, pos).length;
}

// True when all of `text` is well-formed UTF-8; the empty text is.
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace vellix_core::platform
