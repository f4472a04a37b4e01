// A blocking WebSocket client over TCP or TLS, for a receive-mostly push channel.
//
//   WsUpgradeRequest req{"wss://host/path?q", {{"Host", "host"}, {"Cookie", c}, ...}};
//   auto conn = WebSocketConnection::open(req);        // Result<std::unique_ptr<...>>
//   (*conn)->set_read_timeout(std::chrono::seconds(5));
//   WsRead r = (*conn)->read();  // a whole message, TimedOut, or an error
//
// A read that times out leaves the underlying read in flight, so the next read() resumes it:
// a time-out never tears a frame apart or corrupts the stream. Pings are answered whenever a
// read is in progress.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace vellix_core::platform {

struct WsUpgradeRequest {
  // ws:// or wss:// address, path and query included.
  std::string url;
  // Sent in this order, exactly as given. A "Sec-WebSocket-Key" entry is filled with a fresh
  // random key for each connection attempt; a "Host" entry follows redirects.
  std::vector<std::pair<std::string, std::string>> headers;
  // Upgrade answers with a redirect status are followed to their Location this many times.
  int max_redirects = 3;
  std::chrono::seconds connect_timeout{30};
};

enum class WsReadStatus {
  Text,      // `data` holds a whole text message
  Binary,    // `data` holds a whole binary message
  Close,     // the peer closed the connection (closing handshake or clean end of stream)
  TimedOut,  // nothing arrived within the read time-out; the connection is intact
  Error,     // any other failure; `data` describes it. The connection is unusable.
};

struct WsRead {
  WsReadStatus status;
  std::string data;
};

class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;

  // Resolves, connects, runs TLS for wss, performs the opening handshake.
  // Failures are Error::WebSocket with the phase and the client's own text.
  static Result<std::unique_ptr<WebSocketConnection>> open(const WsUpgradeRequest& request);

  virtual void set_read_timeout(std::chrono::milliseconds timeout) = 0;
  virtual WsRead read() = 0;
  // Sends a ping; it goes out, and its pong is taken in, during the reads that follow. A
  // connection that cannot ping sends nothing, and so hears no pong.
  virtual void ping() {}
  // How many pongs have come back so far: a peer that answers is alive even while it has
  // nothing to push.
  [[nodiscard]] virtual std::uint64_t pongs() const { return 0; }
  // Sends a close frame without code or reason and waits briefly for it to go out; never fails.
  virtual void close() = 0;
};

}  // namespace vellix_core::platform
