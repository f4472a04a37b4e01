// The session's token bucket for order requests at max_orders_per_second: one request every
// 1/rate seconds. Cancels, closes and a change's later requests wait ahead of new orders and
// are never refused; a new order or change that gets no turn within one second is refused.
#pragma once

#include <chrono>

#include "base/pacer.hpp"
#include "base/result.hpp"
#include "broker/order_pacing.hpp"

namespace vellix_core::risk {

enum class OrderRequest { new_order, change, exit };

class OrderThrottle final : public broker::OrderPacing {
 public:
  // How long a new order or change may wait for its turn.
  static constexpr std::chrono::seconds kLongestWait{1};

  explicit OrderThrottle(double per_second, Pacer::Now now = &Pacer::Clock::now);

  // Waits for the request's turn. A new order or change still waiting after kLongestWait is
  // refused: "Refused: max_orders_per_second 5 reached; the order was not sent". Once the
  // throttle is closed everything passes, for the adapter to answer.
  Result<void> admit(OrderRequest request);

  Reservation reserve() override;
  bool await(Reservation reservation) override;
  void release(Reservation reservation) override;

  // Ends every wait: the session is going.
  void close();

  [[nodiscard]] double per_second() const noexcept { return pacer_.rate(); }

 private:
  Pacer pacer_;
};

}  // namespace vellix_core::risk
