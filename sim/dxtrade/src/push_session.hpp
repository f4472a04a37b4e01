// One push-channel WebSocket connection: the Atmosphere tracking frame, the initial state,
// the scenario's scripted frames, and whatever the platform publishes afterwards (account
// switches, orders, quote ticks). Pings are answered while reading.
#pragma once

#include <cstdint>
#include <string>

#include "sim/dxtrade/src/net.hpp"
#include "sim/dxtrade/src/server_context.hpp"

namespace dxtrade_sim {

enum class AfterUpgrade { serve, close };

void run_push_session(ServerContext& ctx, PlainStream stream, Request request, std::string session,
                      std::uint64_t connection, AfterUpgrade after);
void run_push_session(ServerContext& ctx, TlsStream stream, Request request, std::string session,
                      std::uint64_t connection, AfterUpgrade after);

}  // namespace dxtrade_sim
