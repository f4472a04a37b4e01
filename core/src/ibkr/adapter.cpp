#include "adapter.hpp"

namespace vellix_core::ibkr {

// The TWS client is not written yet; connecting says so plainly instead of pretending.
Result<broker::BrokerSession> connect(const config::Config&) {
  return Error::config("the IBKR adapter is not available yet");
}

}  // namespace vellix_core::ibkr
