// The positions subscription of a streaming IBKR session: each POSITION TWS sends is applied
// as it arrives, and the current account's positions go to the consumer as a Positions event
// whenever they changed. The per-position P&L follows the positions shown.
#pragma once

#include <memory>

#include "base/channel.hpp"
#include "broker/broker_event.hpp"
#include "ibkr/handle.hpp"

namespace vellix_core::ibkr {

// Opens the subscription and starts its thread, which ends on shutdown, with the connection
// or the receiver's end, and then lets go of the per-position P&L. A subscription TWS refuses
// says so in one "[ibkr]" line; the position poll goes on without it.
void start_position_feed(const std::shared_ptr<IbkrHandle>& handle, const Sender<broker::BrokerEvent>& events);

}  // namespace vellix_core::ibkr
