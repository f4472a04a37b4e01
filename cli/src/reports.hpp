// The four report commands: status, positions, orders and accounts, printed from the state
// snapshot that connecting built. Every absent value has a fixed substitute ("?" for text,
// zero for numbers); a snapshot that could not be read at all is left out instead, and said so.
#pragma once

#include <vector>

#include "command_result.hpp"
#include "output.hpp"
#include "broker/broker.hpp"
#include "broker/state.hpp"

namespace vellix_cli {

// The snapshots connecting could not read: a report leaves their part out.
struct Missing {
  bool positions = false;
  bool orders = false;
  bool metrics = false;
};
[[nodiscard]] Missing missing_of(const std::vector<vellix_core::broker::UnreadSnapshot>& unread);

// Why each snapshot the command reports on could not be read, one line each on `err`:
// failure when there was one, so that a gap never passes for an empty account.
[[nodiscard]] ExitStatus report_unread(Command command,
                                       const std::vector<vellix_core::broker::UnreadSnapshot>& unread,
                                       Output& err);

void print_status(const vellix_core::state::AppState& state, Output& out);
// Without the counts of what is missing (the metrics are left out whenever absent).
void print_status_without(const vellix_core::state::AppState& state, const Missing& missing, Output& out);
void print_positions(const vellix_core::state::AppState& state, Output& out);
void print_orders(const vellix_core::state::AppState& state, Output& out);
void print_accounts(const vellix_core::state::AppState& state, Output& out);

}  // namespace vellix_cli
