#include "risk/order_throttle.hpp"

#include <fmt/format.h>

#include "base/number_format.hpp"
#include "risk/risk_rule.hpp"

namespace vellix_core::risk {

// A bucket one token deep: the rate holds over every second, not only on average, so a burst
// after a quiet spell goes out no faster than the limit either.
OrderThrottle::OrderThrottle(double per_second, Pacer::Now now) : pacer_(per_second, 1.0, std::move(now)) {}

Result<void> OrderThrottle::admit(OrderRequest request) {
  if (request == OrderRequest::exit) {
    (void)pacer_.acquire(PaceLane::first);
    return {};
  }
  if (pacer_.acquire(PaceLane::second, kLongestWait) != Pacer::Outcome::refused) return {};
  return risk_refusal(fmt::format("{} {} reached; {} was not sent", rule_key(RiskRule::max_orders_per_second),
                                  format_plain_decimal(per_second(), 6),
                                  request == OrderRequest::change ? "the change" : "the order"));
}

broker::OrderPacing::Reservation OrderThrottle::reserve() { return pacer_.reserve(PaceLane::first); }

bool OrderThrottle::await(Reservation reservation) {
  return pacer_.await(reservation) == Pacer::Outcome::granted;
}

void OrderThrottle::release(Reservation reservation) { pacer_.release(reservation); }

void OrderThrottle::close() { pacer_.close(); }

}  // namespace vellix_core::risk
