#include "risk/figures.hpp"

#include <cmath>

#include "base/number_format.hpp"

namespace vellix_core::risk {
namespace {

// `plain` is an unsigned decimal without an exponent ("1234.5").
std::string grouped(std::string plain, bool negative) {
  const auto point = plain.find('.');
  const std::size_t whole = point == std::string::npos ? plain.size() : point;
  std::string out = negative ? "-" : "";
  for (std::size_t i = 0; i < whole; ++i) {
    if (i > 0 && (whole - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  out.append(plain, whole, std::string::npos);
  return out;
}

}  // namespace

std::string amount_text(double value) {
  if (!std::isfinite(value)) return format_double(value);
  std::string plain = format_plain_decimal(std::fabs(value), 8);
  const bool negative = value < 0 && plain != "0";
  return grouped(std::move(plain), negative);
}

}  // namespace vellix_core::risk
