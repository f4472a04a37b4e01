// The live-account guard both adapters apply when connecting: unless the configuration allows
// live trading, only an account the broker reports as a paper account may be traded.
#pragma once

#include <optional>

#include "base/result.hpp"
#include "records/records.hpp"

namespace vellix_core::broker {

// Refuses with Error::live_account_guard unless `allow_live`, or the current account is known
// and flagged paper. An account the broker did not report, or one without a paper flag, is
// taken as live: a guard that passes on missing facts would let real money through.
[[nodiscard]] Result<void> check_live_account(const std::optional<types::Account>& current,
                                              bool allow_live);

}  // namespace vellix_core::broker
