// The opening of a TWS API connection: TCP connect, the version offer, the server's version
// and time, START_API, then waiting for TWS's first next valid order id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/records.hpp"
#include "ibkr/tws/socket.hpp"

namespace vellix_core::ibkr::tws {

struct Opened {
  std::unique_ptr<Socket> socket;
  FrameBuffer buffer;  // bytes already received after the first next valid id
  int server_version = 0;
  std::string connection_time;
  OrderId next_valid_id = 0;
};

// Fails as refused (the system's text) for a refused TCP connection, as reset ("connection
// reset ...") when the peer closes or resets before the handshake is done (with TWS's error
// text when it sent one first, as it does for a client id in use), and with a clear text for
// a server version outside the offered range (unsupported_version) or a deadline that passed
// (timed_out).
TwsResult<Opened> open_connection(const std::string& address, std::int32_t client_id,
                                  std::chrono::milliseconds timeout);

}  // namespace vellix_core::ibkr::tws
