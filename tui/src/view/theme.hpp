// Colour themes as data: each style role gets a foreground, a background and attributes.
// "mono" uses attributes only; gains and losses also carry their sign, never colour alone.
//
//   auto theme = choose_theme(config.theme, std::getenv("NO_COLOR") != nullptr);
//   if (!theme) fail(theme.error());        // names the three themes
//   const Style& s = style_of(*theme, Role::gain);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "view/grid.hpp"

namespace vellix_tui {

enum class ThemeName : std::uint8_t { dark, light, mono };

// The terminal's eight basic colours, or the terminal's own default.
enum class Colour : std::uint8_t { terminal, black, red, green, yellow, blue, magenta, cyan, white };

inline constexpr std::uint8_t kBold = 1;
inline constexpr std::uint8_t kReverse = 2;
inline constexpr std::uint8_t kUnderline = 4;
inline constexpr std::uint8_t kDim = 8;

struct Style {
  Colour foreground = Colour::terminal;
  Colour background = Colour::terminal;
  std::uint8_t attributes = 0;
};

using Palette = std::array<Style, static_cast<std::size_t>(Role::count_)>;

// "dark" when `configured` is absent; "mono" whenever NO_COLOR is set (it wins over the
// configuration, though a misspelt name is still an error). Other names fail with
// Error::Config listing the three.
[[nodiscard]] vellix_core::Result<ThemeName> choose_theme(const std::optional<std::string>& configured,
                                                          bool no_color);

[[nodiscard]] const Palette& palette(ThemeName theme);

}  // namespace vellix_tui
