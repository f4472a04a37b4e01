// The few characters the screen draws beyond letters and digits, in a UTF-8 and a plain
// ASCII set: a terminal whose locale is not UTF-8 gets ASCII only.
#pragma once

#include <string_view>

namespace vellix_tui {

struct Glyphs {
  char32_t rule;           // horizontal line under titles
  char32_t separator;      // vertical line between panes
  std::string_view up_down;   // Up/Down in the key bar
  std::string_view ellipsis;  // ends a cut text
};

[[nodiscard]] const Glyphs& utf8_glyphs();
[[nodiscard]] const Glyphs& ascii_glyphs();

// From the locale's character set (call after setlocale).
[[nodiscard]] const Glyphs& glyphs_for_locale();

}  // namespace vellix_tui
