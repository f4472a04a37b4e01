// The four report commands: status, positions, orders and accounts, printed from the state
// snapshot that connecting built. They never fail: every absent value has a fixed substitute
// ("?" for text, zero for numbers).
#pragma once

#include "output.hpp"
#include "broker/state.hpp"

namespace vellix_cli {

void print_status(const vellix_core::state::AppState& state, Output& out);
void print_positions(const vellix_core::state::AppState& state, Output& out);
void print_orders(const vellix_core::state::AppState& state, Output& out);
void print_accounts(const vellix_core::state::AppState& state, Output& out);

}  // namespace vellix_cli
