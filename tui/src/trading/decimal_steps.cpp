// Exact decimals read from the shortest text that gives a double back.
#include "trading/decimal_steps.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace vellix_tui {

namespace {

constexpr int kMaxScale = 12;
constexpr std::int64_t kMaxUnits = 100'000'000'000'000'000;  // 10^17

// value == units / 10^scale, exactly.
struct Decimal {
  std::int64_t units = 0;
  int scale = 0;
};

std::optional<std::int64_t> times_power_of_ten(std::int64_t units, int power) {
  for (int i = 0; i < power; ++i) {
    if (__builtin_mul_overflow(units, std::int64_t{10}, &units)) return std::nullopt;
  }
  if (units >= kMaxUnits || units <= -kMaxUnits) return std::nullopt;
  return units;
}

// fmt's "{}" writes the shortest text that reads back as the same double ("187.79",
// "1e-05", "2.5e+20"); that text is the decimal the value stands for.
std::optional<Decimal> to_decimal(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const std::string text = fmt::format("{}", value);
  std::size_t i = 0;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  std::int64_t units = 0;
  int digits = 0;
  int fraction = 0;
  bool in_fraction = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (++digits > 17) return std::nullopt;
    units = units * 10 + (text[i] - '0');
    if (in_fraction) ++fraction;
  }
  int exponent = 0;
  if (i < text.size()) {
    const char* first = text.data() + i + 1;
    if (*first == '+') ++first;
    std::from_chars(first, text.data() + text.size(), exponent);
  }
  int scale = fraction - exponent;
  if (scale < 0) {
    auto grown = times_power_of_ten(units, -scale);
    if (!grown) return std::nullopt;
    units = *grown;
    scale = 0;
  }
  if (scale > kMaxScale) return std::nullopt;
  return Decimal{negative ? -units : units, scale};
}

// Both at the larger scale; absent when that does not fit.
bool align(Decimal& a, Decimal& b) {
  const int scale = std::max(a.scale, b.scale);
  auto ua = times_power_of_ten(a.units, scale - a.scale);
  auto ub = times_power_of_ten(b.units, scale - b.scale);
  if (!ua || !ub) return false;
  a = {*ua, scale};
  b = {*ub, scale};
  return true;
}

double to_double(Decimal d) {
  // strtod rounds the exact decimal to the nearest double: the one that prints as it.
  const std::string text = fmt::format("{}e-{}", d.units, d.scale);
  return std::strtod(text.c_str(), nullptr);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

}  // namespace

std::optional<double> sum_on_step(double a, double b, double step, StepRounding rounding) {
  if (!(step > 0)) return std::nullopt;
  auto da = to_decimal(a);
  auto db = to_decimal(b);
  auto ds = to_decimal(step);
  if (!da || !db || !ds) return std::nullopt;
  if (!align(*da, *db) || !align(*da, *ds) || !align(*db, *ds)) return std::nullopt;
  const std::int64_t sum = da->units + db->units;
  const std::int64_t steps =
      rounding == StepRounding::up ? ceil_div(sum, ds->units) : floor_div(sum, ds->units);
  return to_double(Decimal{steps * ds->units, ds->scale});
}

std::optional<double> half_on_step(double quantity, double step) {
  if (!(step > 0)) return std::nullopt;
  auto dq = to_decimal(std::fabs(quantity));
  auto ds = to_decimal(step);
  if (!dq || !ds || !align(*dq, *ds)) return std::nullopt;
  // floor(q / 2 / step) steps, in whole units: no half unit ever needs representing.
  const std::int64_t steps = dq->units / (2 * ds->units);
  return to_double(Decimal{steps * ds->units, ds->scale});
}

std::optional<int> decimals_of(double value) {
  auto d = to_decimal(value);
  if (!d) return std::nullopt;
  return d->scale;
}

}  // namespace vellix_tui
