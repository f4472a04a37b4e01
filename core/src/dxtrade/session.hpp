// The DXtrade session: login, push handshake, account choice and the shared handle.
#pragma once

#include "../broker.hpp"
#include "../config.hpp"
#include "../result.hpp"

namespace vellix_core::dxtrade {

Result<broker::BrokerSession> connect(const config::Config& config);

}  // namespace vellix_core::dxtrade
