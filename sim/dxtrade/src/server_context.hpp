// ServerContext: what every connection of the running server shares. All of it is used from
// the one event-loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/dxtrade/src/http_call.hpp"
#include "sim/dxtrade/src/net.hpp"
#include "sim/dxtrade/src/platform.hpp"
#include "sim/dxtrade/src/push_hub.hpp"
#include "sim/dxtrade/src/request_log.hpp"
#include "sim/dxtrade/src/rules.hpp"

namespace dxtrade_sim {

struct ServerContext {
  Platform& platform;
  RuleBook& rules;
  RequestLog& log;
  PushHub& hub;
  std::string base_url;  // "http://127.0.0.1:PORT" or "https://..."
  net::any_io_executor executor;
  std::uint64_t connections = 0;  // numbers the TCP connections, from 1

  // Hands the platform's push frames to the hub, each after its delay. Frames without delay
  // still wait for the current handler to finish, so an answer goes out before its pushes.
  void deliver(std::vector<PushOut> pushes);
  // Hands the platform's push faults to the hub, at once.
  void apply(const std::vector<PushFault>& faults) {
    for (const auto& f : faults) hub.fault(f.session, f.kind);
  }
};

}  // namespace dxtrade_sim
