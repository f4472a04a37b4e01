// UTF-8 text as terminal cells, one per code point: the screen's grid and the key names count
// and write text the same way, so a name is as wide on screen as it was measured.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellix_tui {

// The code point at `pos`, moving `pos` past it; an invalid byte reads as '?' of length 1,
// and a control character as '?'.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The display width of UTF-8 text in cells, as Grid::put counts it.
[[nodiscard]] int cell_width(std::string_view text);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t ch);

}  // namespace vellix_tui
