// Switches VELLIX_DEBUG on before any test runs, so every debug line of this binary can be
// checked; the flag is read once, at the first debug check, which comes later.
#include <cstdlib>

namespace {

const bool kDebugOn = [] { return ::setenv("VELLIX_DEBUG", "1", 1) == 0; }();

}  // namespace
