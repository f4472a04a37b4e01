// Connecting: picks the adapter that the configuration's broker type names.
#pragma once

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "base/result.hpp"

namespace vellix_core {

// Blocks until the session is ready or has failed.
Result<broker::BrokerSession> connect(const config::Config& config);

}  // namespace vellix_core
