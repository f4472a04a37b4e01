// How an adapter paces the order requests one operation sends after its first (a change's
// replacement after its cancel, the later cancels of cancel-all) when a layer above it holds
// the session's requests to a rate: it reserves their turn before the first goes out and
// waits for it before each. An adapter without a pacing set sends at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace vellix_core::broker {

class OrderPacing {
 public:
  using Reservation = std::uint64_t;
  virtual ~OrderPacing() = default;

  // A turn ahead of every new order; never refused.
  virtual Reservation reserve() = 0;
  // Waits for the reserved turn. False when the session's pacing has ended.
  virtual bool await(Reservation reservation) = 0;
  // Gives up a turn that will not be used.
  virtual void release(Reservation reservation) = 0;
};

// One reserved request: made on construction, given back on destruction unless waited for.
class PacedRequest {
 public:
  explicit PacedRequest(std::shared_ptr<OrderPacing> pacing) : pacing_(std::move(pacing)) {
    if (pacing_) reservation_ = pacing_->reserve();
  }
  PacedRequest(const PacedRequest&) = delete;
  PacedRequest& operator=(const PacedRequest&) = delete;
  ~PacedRequest() {
    if (pacing_ && reservation_) pacing_->release(*reservation_);
  }

  // Waits for the request's turn (at once without pacing); call it right before sending.
  bool await() {
    if (!pacing_ || !reservation_) return true;
    const bool granted = pacing_->await(*reservation_);
    reservation_.reset();
    return granted;
  }

 private:
  std::shared_ptr<OrderPacing> pacing_;
  std::optional<OrderPacing::Reservation> reservation_;
};

}  // namespace vellix_core::broker
