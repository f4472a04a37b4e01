#include "session.hpp"

namespace vellix_core::dxtrade {

// The DXtrade session is not written yet; connecting says so plainly instead of pretending.
Result<broker::BrokerSession> connect(const config::Config&) {
  return Error::config("the DXtrade adapter is not available yet");
}

}  // namespace vellix_core::dxtrade
