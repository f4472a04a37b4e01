#include "ibkr/tws/connection.hpp"

#include <vector>

#include <fmt/format.h>

#include "ibkr/tws/message_reader.hpp"
#include "ibkr/tws/messages.hpp"

namespace vellix_core::ibkr::tws {

TwsResult<void> Connection::send(const std::string& bytes) {
  if (auto failed = router_.failure()) return *failed;
  if (pacer_.acquire(message_lane(bytes)) == Pacer::Outcome::closed) {
    return router_.failure().value_or(TwsError{TwsError::Cause::closed, "the connection to TWS is closed"});
  }
  const auto deadline = std::chrono::steady_clock::now() + send_timeout_;
  // Every sender reports the first reason: a sender woken by another's shutdown would
  // otherwise blame the reset that shutdown caused.
  const auto give_up = [&](TwsError why) {
    router_.fail_all(why);
    pacer_.close();
    socket_->shutdown();
    return router_.failure().value_or(std::move(why));
  };
  const auto stopped_reading = [&] {
    return TwsError{TwsError::Cause::timed_out, fmt::format("TWS stopped reading: a request could not be sent within {} ms",
                                   send_timeout_.count())};
  };
  // Waiting behind a sender that TWS does not read from counts against this send's time.
  std::unique_lock lock(send_mutex_, deadline);
  if (!lock.owns_lock()) return give_up(stopped_reading());
  if (auto failed = router_.failure()) return *failed;
  const Socket::Sent sent = socket_->send_until(bytes, deadline);
  if (sent.timed_out) return give_up(stopped_reading());
  if (sent.failure) return give_up(*sent.failure);
  return {};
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
  pacer_.close();
  socket_->shutdown();
}

void Connection::close(const TwsError& reason) {
  closing_ = true;
  router_.fail_all(reason);
  pacer_.close();
  socket_->shutdown();
}

}  // namespace vellix_core::ibkr::tws
