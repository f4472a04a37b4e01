#include "app.hpp"

namespace vellix_cli {

int run(int, char**) { return 2; }

}  // namespace vellix_cli
