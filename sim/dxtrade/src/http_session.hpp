// One HTTP/1.1 connection (plain or TLS): reads requests, logs them, applies the scenario's
// rules, answers from the platform, and hands a push-channel upgrade to a push session.
#pragma once

#include <cstdint>
#include <string>

#include "sim/dxtrade/src/net.hpp"
#include "sim/dxtrade/src/server_context.hpp"

namespace dxtrade_sim {

void run_http_session(ServerContext& ctx, PlainStream stream, std::uint64_t connection, std::string remote);
// Performs the TLS handshake first.
void run_http_session(ServerContext& ctx, TlsStream stream, std::uint64_t connection, std::string remote);

}  // namespace dxtrade_sim
