// Connecting: picks the adapter that the configuration's broker type names.
#pragma once

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "base/result.hpp"

namespace vellix_core {

// Blocks until the session is ready or has failed. The handle is behind the configured-account
// guard (broker/account_guard.hpp), and the session says whether it holds.
Result<broker::BrokerSession> connect(const config::Config& config);

}  // namespace vellix_core
