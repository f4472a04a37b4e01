#include "risk/increments.hpp"

#include <cmath>

#include <fmt/format.h>

#include "risk/figures.hpp"

namespace vellix_core::risk {
namespace {

bool usable(const std::optional<double>& step) { return step && std::isfinite(*step) && *step > 0.0; }

// The two multiples of `step` around `value`, or nothing when `value` is one; a value within
// a millionth of a step of a multiple is one (decimal prices are not exact in binary).
std::optional<std::pair<double, double>> neighbours(double value, double step) {
  const double steps = value / step;
  const double nearest = std::round(steps);
  if (std::fabs(steps - nearest) <= 1e-6) return std::nullopt;
  const double below = std::floor(steps);
  return std::pair{below * step, (below + 1.0) * step};
}

}  // namespace

std::optional<std::string> quantity_off_increment(const types::Instrument& instrument, std::string_view symbol,
                                                  double quantity) {
  if (!usable(instrument.quantityIncrement)) return std::nullopt;
  const double step = *instrument.quantityIncrement;
  auto around = neighbours(quantity, step);
  if (!around) return std::nullopt;
  if (around->first <= 0.0) {
    return fmt::format(
        "the quantity {} is not a multiple of {}'s quantity increment {}; the nearest valid quantity is {}",
                       amount_text(quantity), symbol, amount_text(step), amount_text(around->second));
  }
  return fmt::format(
      "the quantity {} is not a multiple of {}'s quantity increment {}; the nearest valid quantities are {} and {}",
                     amount_text(quantity), symbol, amount_text(step), amount_text(around->first),
                     amount_text(around->second));
}

std::optional<std::string> price_off_increment(const types::Instrument& instrument, std::string_view symbol,
                                               std::string_view what, double price) {
  if (!usable(instrument.priceIncrement)) return std::nullopt;
  const double step = *instrument.priceIncrement;
  auto around = neighbours(price, step);
  if (!around) return std::nullopt;
  return fmt::format("the {} {} is off {}'s price increment {}; the nearest valid prices are {} and {}", what,
                     amount_text(price), symbol, amount_text(step), amount_text(around->first),
                     amount_text(around->second));
}

}  // namespace vellix_core::risk
