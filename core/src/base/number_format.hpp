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

}  // namespace vellix_core
