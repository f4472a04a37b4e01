#include "broker/live_account_guard.hpp"

namespace vellix_core::broker {

Result<void> check_live_account(const std::optional<types::Account>& current, bool allow_live) {
  if (allow_live) return ok();
  if (!current) return Error::live_account_guard("unknown", std::nullopt);
  if (current->paper != true) return Error::live_account_guard(current->id, current->paper);
  return ok();
}

}  // namespace vellix_core::broker
