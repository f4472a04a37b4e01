// TWS's word on its own link to the exchange servers and on its data farms, passed on to the
// consumer: notice 1100 (connectivity lost) as ConnectionHealth Lost, 1101 (restored, market
// data lost) and 1102 (restored, data kept) as Restored; a farm broken (2103 market data, 2105
// historical, 2157 security definitions) as Lost and OK again (2104, 2106, 2158) or inactive
// but available on demand (2107, 2108) as Restored, naming the farm. Each carries TWS's text.
// After 1101 the quote feed asks for its market data again, since TWS dropped every
// subscription.
#pragma once

#include <memory>
#include <optional>

#include "broker/broker_event.hpp"
#include "base/channel.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/tws/records.hpp"

namespace vellix_core::ibkr {

// The event a notice stands for, if it is one of the above.
[[nodiscard]] std::optional<broker::event::ConnectionHealth> connection_health_from(const tws::Notice& notice);

// Starts the thread that watches TWS's connection notices until shutdown, the end of the
// connection or the receiver's end, and attaches the handle's quote feed to `events`.
void start_connection_health(const std::shared_ptr<IbkrHandle>& handle,
                             const Sender<broker::BrokerEvent>& events);

}  // namespace vellix_core::ibkr
