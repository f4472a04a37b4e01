// Shortest round-trip text of a double, as written in JSON output and debug lines.
//
// Whole numbers keep a fraction part ("100.0"); magnitudes from 1e-5 up to 1e16 are written
// as plain decimals, the rest with an exponent ("1e20", "1.5e-7"). Non-finite values give
// "NaN", "inf" and "-inf" (JSON writers must write null for them instead).
#pragma once

#include <string>

namespace vellix_core {

std::string format_double(double value);
// Appends to `out`; the allocation-free form for hot paths.
void append_double(std::string& out, double value);

// An amount for a broker's wire: plain decimal digits rounded to at most `max_decimals` after
// the point, trailing zeros dropped, never an exponent ("100", "0.5", "181.05"; 1e-300 at 4
// decimals is "0"). Meant for finite values; a caller checks amounts before formatting them.
std::string format_plain_decimal(double value, int max_decimals);

// Whether `value` written at `decimals` reads back as `value`, to a hair of rounding noise
// (181.05 fits 2 decimals, 181.055 does not).
[[nodiscard]] bool fits_decimals(double value, int decimals);

// The decimals a step's multiples need: 0.01 -> 2, 0.0001 -> 4, 0.25 -> 2, 1 and 5 -> 0; a step
// that is not a positive finite number, or needs more than `most`, gives `most`.
[[nodiscard]] int decimals_of_step(double step, int most);

}  // namespace vellix_core
