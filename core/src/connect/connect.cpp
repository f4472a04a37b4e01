#include "connect/connect.hpp"

#include "dxtrade/session.hpp"
#include "ibkr/adapter.hpp"

namespace vellix_core {

Result<broker::BrokerSession> connect(const config::Config& config) {
  if (config.broker.broker_type == config::BrokerType::ibkr) return ibkr::connect(config);
  return dxtrade::connect(config);
}

}  // namespace vellix_core
