#include "ibkr/tws/connection.hpp"

#include <vector>

#include "ibkr/tws/message_reader.hpp"
#include "ibkr/tws/messages.hpp"

namespace vellix_core::ibkr::tws {

TwsResult<void> Connection::send(const std::string& bytes) {
  if (auto failed = router_.failure()) return *failed;
  std::lock_guard lock(send_mutex_);
  auto sent = socket_->send_all(bytes);
  if (!sent) {
    router_.fail_all(sent.error());
    socket_->shutdown();
  }
  return sent;
}

void Connection::raise_order_id(OrderId id) noexcept {
  OrderId current = next_order_id_.load();
  while (id > current && !next_order_id_.compare_exchange_weak(current, id)) {
  }
}

void Connection::read_loop(FrameBuffer buffer) {
  std::vector<std::string_view> fields;
  TwsError reason;
  for (;;) {
    auto got = read_message(*socket_, buffer, fields, std::nullopt);
    if (!got) {
      reason = got.error();
      break;
    }
    auto message = decode_message(fields, version_);
    if (!message) {
      // Never skip and go on: the rest of the stream can no longer be trusted.
      reason = message.error();
      break;
    }
    if (const auto next_id = router_.dispatch(std::move(*message))) raise_order_id(*next_id);
  }
  if (closing_) return;  // close() already failed every stream with its own reason
  router_.fail_all(reason);
  socket_->shutdown();
}

void Connection::close(const TwsError& reason) {
  closing_ = true;
  router_.fail_all(reason);
  socket_->shutdown();
}

}  // namespace vellix_core::ibkr::tws
