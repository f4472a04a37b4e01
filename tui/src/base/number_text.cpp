// Fixed-point texts of prices and numbers.
#include "base/number_text.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vellix_tui {

std::string fixed_text(std::optional<double> value, int decimals) {
  if (!value) return {};
  const double v = *value;
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return fmt::format("{:.{}f}", v, decimals);
}

std::string price_text(std::optional<double> value, std::optional<int> precision) {
  // A broker may report a precision of 0 for whole-cent stocks; prices still show cents.
  const int decimals = std::clamp(precision.value_or(2), 2, 8);
  return fixed_text(value, decimals);
}

}  // namespace vellix_tui
