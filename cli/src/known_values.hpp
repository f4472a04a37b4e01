// The values that completion offers for the arguments that take a word from a known set.
// For completion only: the parser accepts what the broker accepts, which may be more.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vellix_cli {

struct KnownValues {
  // An option as typed ("--type") or a positional's name ("SIDE").
  std::string_view argument;
  std::span<const std::string_view> values;
};

inline constexpr std::array<std::string_view, 2> kSides = {"BUY", "SELL"};
inline constexpr std::array<std::string_view, 6> kOrderTypes = {
    "LIMIT", "MARKET", "STOP", "STOP_LIMIT", "TRAIL", "TRAIL_LIMIT"};
inline constexpr std::array<std::string_view, 4> kTimesInForce = {"DAY", "GTC", "IOC", "FOK"};
inline constexpr std::array<std::string_view, 2> kExitTimesInForce = {"DAY", "GTC"};
inline constexpr std::array<std::string_view, 2> kPositionEffects = {"OPENING", "CLOSING"};
inline constexpr std::array<std::string_view, 3> kShells = {"bash", "zsh", "fish"};

inline constexpr std::array<KnownValues, 6> kKnownValues = {{
    {"SIDE", kSides},
    {"--type", kOrderTypes},
    {"--tif", kTimesInForce},
    {"--exit-tif", kExitTimesInForce},
    {"--position-effect", kPositionEffects},
    {"SHELL", kShells},
}};

// The known values of an argument; empty when any word will do.
constexpr std::span<const std::string_view> known_values(std::string_view argument) {
  for (const auto& known : kKnownValues) {
    if (known.argument == argument) return known.values;
  }
  return {};
}

}  // namespace vellix_cli
