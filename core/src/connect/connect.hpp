// Connecting: picks the adapter that the configuration's broker type names.
#pragma once

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "base/result.hpp"

namespace vellix_core {

// What a program asks of its session beyond the configuration.
struct ConnectOptions {
  // On DXtrade, each order waits for the platform's margin pre-check first, as the web
  // client sends them. Its answer never stops the order, so the screen turns it off: a key's
  // order goes out at once.
  bool dxtrade_pre_check = true;
  // On IBKR, a client id in use at the first connect walks on to the next ids. A reconnect
  // turns it off and asks for the id it had: another id would make its orders another
  // client's.
  bool ibkr_walk_client_ids = true;
};

// Blocks until the session is ready or has failed. The handle is behind the configured-account
// guard (broker/account_guard.hpp), and the session says whether it holds.
Result<broker::BrokerSession> connect(const config::Config& config, const ConnectOptions& options = {});

}  // namespace vellix_core
