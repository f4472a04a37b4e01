// Reads whole TWS messages off a socket and splits them into fields. A failure says what
// happened in its cause (closed, reset, malformed, io) and in words callers report as they
// stand ("TWS closed the connection", "connection reset by peer", a length over the cap).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/socket.hpp"

namespace vellix_core::ibkr::tws {

enum class ReadOutcome { message, timed_out };

// The next message's fields (views into `buffer`, valid until the next read).
TwsResult<ReadOutcome> read_message(Socket& socket, FrameBuffer& buffer,
                                    std::vector<std::string_view>& fields,
                                    std::optional<Socket::Clock::time_point> deadline);

}  // namespace vellix_core::ibkr::tws
