// The three palettes.
#include "view/theme.hpp"

#include <fmt/format.h>

namespace vellix_tui {

namespace {

constexpr Style style(Colour fg, Colour bg = Colour::terminal, std::uint8_t attributes = 0) {
  return Style{fg, bg, attributes};
}
constexpr Style plain(std::uint8_t attributes) { return Style{Colour::terminal, Colour::terminal, attributes}; }

// Indexed by Role, in its declaration order.
constexpr Palette kDark = {
    style(Colour::terminal),                        // normal
    style(Colour::cyan, Colour::terminal, kBold),   // title
    style(Colour::yellow),                          // label
    style(Colour::white, Colour::terminal, kDim),   // dim
    style(Colour::green, Colour::terminal, kBold),  // gain
    style(Colour::red, Colour::terminal, kBold),    // loss
    style(Colour::magenta),                         // stale
    style(Colour::black, Colour::yellow, kBold),    // warning
    style(Colour::white, Colour::red, kBold),       // alert
    style(Colour::black, Colour::cyan),             // selected
    style(Colour::black, Colour::white, kBold),     // key
};

constexpr Palette kLight = {
    style(Colour::terminal),                        // normal
    style(Colour::blue, Colour::terminal, kBold),   // title
    style(Colour::magenta),                         // label
    style(Colour::black, Colour::terminal, kDim),   // dim
    style(Colour::green, Colour::terminal, kBold),  // gain
    style(Colour::red, Colour::terminal, kBold),    // loss
    style(Colour::magenta, Colour::terminal, kUnderline),  // stale
    style(Colour::black, Colour::yellow, kBold),    // warning
    style(Colour::white, Colour::red, kBold),       // alert
    style(Colour::white, Colour::blue),             // selected
    style(Colour::white, Colour::black, kBold),     // key
};

constexpr Palette kMono = {
    plain(0),                   // normal
    plain(kBold),               // title
    plain(kUnderline),          // label
    plain(kDim),                // dim
    plain(kBold),               // gain
    plain(kBold),               // loss
    plain(kDim | kUnderline),   // stale
    plain(kBold | kReverse),    // warning
    plain(kBold | kReverse),    // alert
    plain(kReverse),            // selected
    plain(kReverse),            // key
};

}  // namespace

vellix_core::Result<ThemeName> choose_theme(const std::optional<std::string>& configured,
                                            bool no_color) {
  ThemeName theme = ThemeName::dark;
  if (configured) {
    if (*configured == "dark") {
      theme = ThemeName::dark;
    } else if (*configured == "light") {
      theme = ThemeName::light;
    } else if (*configured == "mono") {
      theme = ThemeName::mono;
    } else {
      return vellix_core::Error::config(fmt::format(
          "unknown theme \"{}\": choose \"dark\", \"light\" or \"mono\"", *configured));
    }
  }
  return no_color ? ThemeName::mono : theme;
}

const Palette& palette(ThemeName theme) {
  switch (theme) {
    case ThemeName::light: return kLight;
    case ThemeName::mono: return kMono;
    case ThemeName::dark: break;
  }
  return kDark;
}

}  // namespace vellix_tui
