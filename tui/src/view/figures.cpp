// Signed money and ages as the screen shows them.
#include "view/figures.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vellix_tui {

std::string signed_money_text(std::optional<double> value) {
  std::string text = fixed_text(value, 2);
  if (!value || !std::isfinite(*value)) return text;
  // A value that rounds to zero shows no sign: "+0.00" or "-0.00" would claim a direction.
  if (text == "0.00" || text == "-0.00") return "0.00";
  if (text[0] != '-') text.insert(text.begin(), '+');
  return text;
}

std::string age_text(std::chrono::steady_clock::duration age) {
  const auto seconds = std::max<long long>(
      0, std::chrono::duration_cast<std::chrono::seconds>(age).count());
  if (seconds < 60) return fmt::format("{}s", seconds);
  if (seconds < 3600) return fmt::format("{}m{:02}s", seconds / 60, seconds % 60);
  return fmt::format("{}h{:02}m", seconds / 3600, (seconds % 3600) / 60);
}

}  // namespace vellix_tui
