// Which TWS error codes are notices: messages that inform without ending the request or
// order they name (farm status, connectivity, "Order Canceled", order warnings).
#pragma once

#include <cstdint>

namespace vellix_core::ibkr::tws {

constexpr bool is_notice_code(std::int32_t code) {
  return (code >= 2100 && code <= 2199)      // warnings: farm connections, order attributes
         || (code >= 1100 && code <= 1102)   // connectivity lost / restored
         || code == 1300                     // socket port reset
         || code == 10167                    // delayed market data shown
         || code == 10090                    // part of the market data not subscribed
         || code == 399                      // order message warning (e.g. held until open)
         || code == 202;                     // order cancelled: the awaited outcome of a cancel
}

}  // namespace vellix_core::ibkr::tws
