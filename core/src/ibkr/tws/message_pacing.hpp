// What a client may send TWS: above 50 messages a second TWS disconnects it. Every message is
// paced under that, order messages ahead of the rest, so that a burst of market data requests
// (a reconnect subscribing every symbol again) neither trips the limit nor holds up an order.
#pragma once

#include <string_view>

#include "base/paced_queue.hpp"

namespace vellix_core::ibkr::tws {

// 8 at once, then 40 a second: at most 48 in any one second.
inline constexpr double kMessagesPerSecond = 40;
inline constexpr double kMessageBurst = 8;

// The lane a framed message waits in: placing and cancelling orders first.
[[nodiscard]] PaceLane message_lane(std::string_view frame) noexcept;

}  // namespace vellix_core::ibkr::tws
