// Prices and quantities counted in whole steps (ticks, quantity increments) with exact decimal
// arithmetic: every double is read as the decimal it prints as, so 187.79 + 0.05 lands on
// 187.84 and never on 187.83999999999998.
//
//   sum_on_step(187.79, 0.05, 0.01, StepRounding::up)   // 187.84
//   half_on_step(7, 1)                                   // 3
#pragma once

#include <cstdint>
#include <optional>

namespace vellix_tui {

enum class StepRounding : std::uint8_t { up, down };

// a + b as a whole number of `step`s: kept when already on a step, otherwise moved up or down
// to the next one. Absent when a value is not finite, the step is not above zero, or the
// decimals do not fit exact arithmetic (more than twelve decimals, or beyond 10^17 units).
[[nodiscard]] std::optional<double> sum_on_step(double a, double b, double step,
                                                StepRounding rounding);

// Half of |quantity|, rounded down to a whole number of `step`s (may be zero). Absent like
// sum_on_step.
[[nodiscard]] std::optional<double> half_on_step(double quantity, double step);

// The number of decimals `value` prints with (0.0001 → 4, 0.5 → 1, 25 → 0); absent like
// sum_on_step.
[[nodiscard]] std::optional<int> decimals_of(double value);

}  // namespace vellix_tui
