// The debug flag of the DXtrade push decoding: VELLIX_DEBUG read once per process.
#pragma once

namespace vellix_core::dxtrade::types {

// True when VELLIX_DEBUG is set to valid UTF-8 text (any value, the empty text included).
// Read at the first call and cached; safe under concurrent first use.
bool debug_enabled() noexcept;

}  // namespace vellix_core::dxtrade::types
