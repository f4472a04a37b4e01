// Numbers as the screen shows them: quantities with one decimal and money with two, as the
// reports print them; prices with the instrument's precision (at least two decimals); gains
// and losses always with their sign, so they never rely on colour.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/number_text.hpp"

namespace vellix_tui {

[[nodiscard]] inline std::string quantity_text(std::optional<double> value) {
  return fixed_text(value, 1);
}
[[nodiscard]] inline std::string money_text(std::optional<double> value) {
  return fixed_text(value, 2);
}

// "+12.50", "-3.00", "0.00": a sign for every gain and loss.
[[nodiscard]] std::string signed_money_text(std::optional<double> value);

// How long ago: "0s" … "59s", "1m05s" … "59m59s", "1h02m", then hours.
[[nodiscard]] std::string age_text(std::chrono::steady_clock::duration age);

}  // namespace vellix_tui
