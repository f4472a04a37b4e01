// Figures as a refusal shows them to a trader: digits grouped in thousands, money with two
// decimals ("180,000,000,000.00"), quantities and prices with the decimals they have.
#pragma once

#include <string>

namespace vellix_core::risk {

[[nodiscard]] std::string money_text(double value);
// At most 8 decimals, trailing zeros dropped: "1,000,000,000", "10.5", "180.013".
[[nodiscard]] std::string amount_text(double value);

}  // namespace vellix_core::risk
