// Connecting to TWS / IB Gateway: open the client, pick the account, guard live accounts,
// take the first snapshot and open the two streams the streamer consumes.
//
//   auto session = ibkr::connect(config);                  // the real TWS client
//   auto session = ibkr::connect(config, fake_opener, {});  // tests: any TwsApi
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "ibkr/timing.hpp"
#include "ibkr/tws/client.hpp"
#include "base/result.hpp"

namespace vellix_core::ibkr {

// Opens a client to "host:port" with a client id.
using ClientOpener = std::function<tws::TwsResult<std::shared_ptr<tws::TwsApi>>(
    const std::string& address, std::int32_t client_id)>;

// Without `walk_client_ids`, a client id in use is a failure rather than a reason to try the
// next ones: a reconnect must come back as the client that placed the orders.
[[nodiscard]] Result<broker::BrokerSession> connect(const config::Config& config,
                                                    const ClientOpener& open_client,
                                                    const Timing& timing = {}, bool walk_client_ids = true);

// What to tell the user after a failed connection, chosen by its cause: empty when the
// cause suggests nothing.
[[nodiscard]] std::string_view connect_failure_hint(tws::TwsError::Cause failure);

}  // namespace vellix_core::ibkr
