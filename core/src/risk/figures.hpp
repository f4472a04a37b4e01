// Quantities and prices as a refusal shows them to a trader: digits grouped in thousands and
// the decimals they have ("1,000,000,000", "180.013"). Money is money_text's.
#pragma once

#include <string>

namespace vellix_core::risk {

// At most 8 decimals, trailing zeros dropped: "1,000,000,000", "10.5", "180.013".
[[nodiscard]] std::string amount_text(double value);

}  // namespace vellix_core::risk
