// The IBKR adapter: connection to TWS / IB Gateway, handle and streamer.
#pragma once

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "base/result.hpp"

namespace vellix_core::ibkr {

// Connects through the TWS API client to the configured (or the default) gateway.
// Without `walk_client_ids`, a client id in use fails the connection instead of trying the next.
[[nodiscard]] Result<broker::BrokerSession> connect(const config::Config& config, bool walk_client_ids = true);

}  // namespace vellix_core::ibkr
