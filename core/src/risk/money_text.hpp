// Money as a trader reads it in the limits' lines: thousands separated, two decimals
// ("1,012.50", "-180,000,000,000.00").
#pragma once

#include <string>

namespace vellix_core::risk {

// Rounded to the cent; non-finite values are written "NaN", "inf" and "-inf".
[[nodiscard]] std::string money_text(double amount);

}  // namespace vellix_core::risk
