// orders --wide and positions --wide: the tables with the ids that cancel, modify, close and
// protect take, and the stop, trailing, fill and exit figures the plain tables leave out.
#pragma once

#include "broker/state.hpp"
#include "output.hpp"

namespace vellix_cli {

void print_orders_wide(const vellix_core::state::AppState& state, Output& out);
void print_positions_wide(const vellix_core::state::AppState& state, Output& out);

}  // namespace vellix_cli
