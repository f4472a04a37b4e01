// Connection: the shared state of one open TWS API connection (socket, negotiated version,
// routing table, order-id counter) and its reader loop.
//
// The client owns the connection and its reader thread; the thread holds the connection,
// never the client, so releasing the last client reference is what ends both. Stream cancel
// callbacks hold the connection weakly and send TWS's cancel only while it is still open.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/pacer.hpp"
#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/message_pacing.hpp"
#include "ibkr/tws/router.hpp"
#include "ibkr/tws/socket.hpp"

namespace vellix_core::ibkr::tws {

class Connection {
 public:
  // `send_timeout` bounds each send, the wait for an earlier sender included.
  Connection(std::unique_ptr<Socket> socket, int server_version, OrderId next_valid_id,
             std::chrono::milliseconds send_timeout)
      : socket_(std::move(socket)),
        version_(server_version),
        send_timeout_(send_timeout),
        next_order_id_(next_valid_id) {}

  int version() const noexcept { return version_; }
  Router& router() noexcept { return router_; }
  const Router& router() const noexcept { return router_; }

  // Fails with the reason the connection ended once it has. Each message first waits for its
  // turn under TWS's message rate (message_pacing.hpp), orders ahead; that wait is not part of
  // the send timeout. A send that cannot finish within the send timeout (TWS stopped reading)
  // ends the connection: a half-written message leaves nothing after it readable.
  TwsResult<void> send(const std::string& bytes);

  // Held while registering a snapshot that TWS answers in request order and sending its
  // request, and while releasing one and sending its cancel: each is one step to the others.
  std::mutex& request_order_mutex() noexcept { return request_order_mutex_; }

  std::int32_t new_request_id() noexcept { return next_request_id_.fetch_add(1); }
  OrderId take_order_id() noexcept { return next_order_id_.fetch_add(1); }
  // TWS may hand out a higher next id later (REQ_IDS, other clients' orders).
  void raise_order_id(OrderId id) noexcept;

  // Reads and routes messages until the peer goes, a message is malformed or close() is
  // called; then every stream fails with the reason.
  void read_loop(FrameBuffer buffer);

  // Ends the connection from our side: streams fail with `reason`, a blocked read returns.
  void close(const TwsError& reason);

 private:
  std::unique_ptr<Socket> socket_;
  const int version_;
  Router router_;
  const std::chrono::milliseconds send_timeout_;
  Pacer pacer_{kMessagesPerSecond, kMessageBurst};
  std::timed_mutex send_mutex_;
  std::mutex request_order_mutex_;
  std::atomic<bool> closing_{false};
  std::atomic<std::int32_t> next_request_id_{kFirstRequestId};
  std::atomic<OrderId> next_order_id_;
};

}  // namespace vellix_core::ibkr::tws
