// Glyph sets, and the choice between them.
#include "view/glyphs.hpp"

#include <langinfo.h>

#include <string_view>

namespace vellix_tui {

const Glyphs& utf8_glyphs() {
  static constexpr Glyphs kUtf8{U'─', U'│', "↑↓", "…"};
  return kUtf8;
}

const Glyphs& ascii_glyphs() {
  static constexpr Glyphs kAscii{U'-', U'|', "Up/Dn", "~"};
  return kAscii;
}

const Glyphs& glyphs_for_locale() {
  const std::string_view codeset = ::nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8" ? utf8_glyphs() : ascii_glyphs();
}

}  // namespace vellix_tui
