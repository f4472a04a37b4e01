// How long the IBKR adapter waits and how often it looks. The defaults are the product's
// values; tests shorten them so that behaviour, not the clock, is what they wait on.
#pragma once

#include <chrono>
#include <string>

#include <fmt/format.h>

namespace vellix_core::ibkr {

struct Timing {
  // The position poller re-reads positions once per period, checking for shutdown each slice.
  std::chrono::milliseconds poll_period{10'000};
  std::chrono::milliseconds poll_slice{1'000};
  // How long the order-stream thread waits on its stream before it looks at the shutdown flag
  // and the receiver again.
  std::chrono::milliseconds order_idle{100};
  // The longest wait for the whole answer to one snapshot request.
  std::chrono::milliseconds snapshot_bound{10'000};
  // The longest wait for TWS to confirm a cancel.
  std::chrono::milliseconds cancel_bound{10'000};
  // The longest wait for TWS's first answer to a new order.
  std::chrono::milliseconds place_wait{5'000};
  // The longest wait for TWS's first answer to a new market data request.
  std::chrono::milliseconds quote_first_answer{2'000};
  // The heartbeat asks TWS for its clock this often; an answer that has not come this long
  // after the oldest request still open marks the connection degraded.
  std::chrono::milliseconds heartbeat_period{5'000};
  std::chrono::milliseconds heartbeat_bound{5'000};
};

// A wait as users read it in messages: "10 s", or "250 ms" below a whole second.
inline std::string describe_wait(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return fmt::format("{} s", wait.count() / 1000);
  return fmt::format("{} ms", wait.count());
}

}  // namespace vellix_core::ibkr
