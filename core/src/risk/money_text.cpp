#include "risk/money_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vellix_core::risk {

std::string money_text(double amount) {
  if (std::isnan(amount)) return "NaN";
  if (std::isinf(amount)) return amount < 0 ? "-inf" : "inf";
  // fmt rounds the digits exactly; the separators are put into its text afterwards, so no
  // locale of the machine can change the figures.
  std::string digits = fmt::format("{:.2f}", std::fabs(amount));
  const std::size_t point = digits.find('.');
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3 + 1);
  for (std::size_t i = 0; i < point; ++i) {
    if (i > 0 && (point - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  grouped.append(digits, point, std::string::npos);
  // A loss that rounds to zero cents is not written "-0.00".
  if (amount < 0 && grouped != "0.00") grouped.insert(grouped.begin(), '-');
  return grouped;
}

}  // namespace vellix_core::risk
