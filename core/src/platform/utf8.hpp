// Well-formed UTF-8 sequences, for the writers that keep valid text as it is and put U+FFFD
// in place of each byte that starts none.
#pragma once

#include <cstddef>
#include <string_view>

namespace vellix_core::platform {

// Length of the well-formed UTF-8 sequence starting at text[pos] (1 for ASCII), or 0 when the
// bytes there are not one: stray continuation bytes, overlong forms, surrogates, code points
// above U+10FFFF and sequences cut short. `pos` must be inside `text`.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) noexcept;

}  // namespace vellix_core::platform
