// The IBKR adapter: connection to TWS / IB Gateway, handle and streamer.
#pragma once

#include "../broker.hpp"
#include "../config.hpp"
#include "../result.hpp"

namespace vellix_core::ibkr {

Result<broker::BrokerSession> connect(const config::Config& config);

}  // namespace vellix_core::ibkr
