// The heartbeat of an IBKR connection: TWS's clock asked for every heartbeat period, so that a
// TWS that stalls with the socket still open shows within seconds. A request left unanswered
// for the heartbeat bound sends ConnectionHealth Lost (subject heartbeat); the next answer
// sends Restored.
#pragma once

#include <memory>

#include "base/channel.hpp"
#include "broker/broker_event.hpp"
#include "ibkr/handle.hpp"

namespace vellix_core::ibkr {

// Starts the heartbeat thread, which ends on shutdown, with the connection or the receiver's
// end.
void start_heartbeat(const std::shared_ptr<IbkrHandle>& handle, const Sender<broker::BrokerEvent>& events);

}  // namespace vellix_core::ibkr
