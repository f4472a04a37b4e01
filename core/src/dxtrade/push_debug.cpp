// VELLIX_DEBUG, read once for the push decoding's debug lines.
#include "dxtrade/push_debug.hpp"

#include "base/debug.hpp"

namespace vellix_core::dxtrade::types {

bool debug_enabled() noexcept {
  static const bool enabled = debug::env_flag_set();
  return enabled;
}

}  // namespace vellix_core::dxtrade::types
