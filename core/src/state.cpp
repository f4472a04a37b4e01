// Placeholder until the state lands: keeps the program linkable.
#include "state.hpp"

namespace vellix_core::state {

void AppState::apply(broker::BrokerEvent) {}
std::optional<std::string> AppState::current_account_id() const {
  if (!current_account) return std::nullopt;
  return current_account->id;
}
bool AppState::is_current_account(std::string_view) const { return true; }

}  // namespace vellix_core::state
