// Prices and fixed-point numbers as text, shared by the screen and by what the hotkeys say
// they send, so a question and the screen never show one price two ways.
#pragma once

#include <optional>
#include <string>

namespace vellix_tui {

// Fixed decimals; "" when absent; non-finite values as "NaN", "inf", "-inf".
[[nodiscard]] std::string fixed_text(std::optional<double> value, int decimals);

// `precision` is the instrument's number of price decimals, when known; at least two decimals.
[[nodiscard]] std::string price_text(std::optional<double> value, std::optional<int> precision);

}  // namespace vellix_tui
