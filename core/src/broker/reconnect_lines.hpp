// The lines people read about a supervised session's gaps, the same in every front end:
// "Connection lost: the broker's event stream ended; reconnecting in 1 s (attempt 1)".
#pragma once

#include <string>

#include "broker/broker_event.hpp"

namespace vellix_core::broker {

// The first attempt names the loss; a later one the failure of the attempt before it.
[[nodiscard]] std::string reconnecting_line(const event::Reconnecting& reconnecting);
// "Reconnecting stopped: login failed: ... (r connects again)" without the key, which is the
// screen's to add.
[[nodiscard]] std::string reconnect_stopped_line(const event::ReconnectStopped& stopped);

}  // namespace vellix_core::broker
