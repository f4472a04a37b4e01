#include "ibkr/error_cause.hpp"

namespace vellix_core::ibkr {

Error::Cause cause_of_tws_code(std::int32_t code) noexcept {
  switch (code) {
    case 200:    // no security definition has been found for the request
    case 135:    // can't find order with id
    case 10147:  // the order that needs to be cancelled is not found
      return Error::Cause::not_found;
    case 502:    // couldn't connect to TWS
    case 504:    // not connected
    case 1100:   // connectivity between IB and TWS has been lost
    case 1300:   // TWS's socket port was reset; this connection is being dropped
    case 2110:   // connectivity between TWS and server is broken
      return Error::Cause::disconnected;
    default:
      return Error::Cause::refused;
  }
}

Error::Cause cause_of(const tws::TwsError& error) noexcept {
  using Why = tws::TwsError::Cause;
  switch (error.cause) {
    case Why::tws: return cause_of_tws_code(error.code);
    case Why::bad_address: return Error::Cause::configuration;
    case Why::refused:
    case Why::unreachable: return Error::Cause::unreachable;
    case Why::reset:
    case Why::closed: return Error::Cause::disconnected;
    case Why::timed_out: return Error::Cause::timed_out;
    // An answer that ends without what the protocol promises is as unreadable as a broken one.
    case Why::malformed:
    case Why::unanswered: return Error::Cause::malformed;
    case Why::unsupported_version: return Error::Cause::unsupported;
    case Why::unsendable: return Error::Cause::invalid_input;
    case Why::io: return Error::Cause::io;
  }
  return Error::Cause::io;
}

}  // namespace vellix_core::ibkr
