// The DXtrade session: login like the platform's web client, push handshake, account choice,
// live-account guard and default stock route, yielding a BrokerSession.
#pragma once

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade {

// Blocks for the whole exchange: about 3 s of push collection, plus 2 s after the account
// switch, plus a second collection when the configured account was not the current one.
Result<broker::BrokerSession> connect(const config::Config& config);

// VELLIX_DEBUG, read once: the switch for the session's and the requests' debug lines.
bool debug_enabled() noexcept;

}  // namespace vellix_core::dxtrade
