// Defaults of the broker operations that an adapter may leave out.
#include "broker/broker.hpp"

namespace vellix_core::broker {

namespace {
Error short_locate_unsupported() { return Error::http("Short locate not supported", Error::Cause::unsupported); }
}  // namespace

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return ok(); }
Result<std::vector<types::Position>> BrokerHandle::get_positions() {
  return std::vector<types::Position>{};
}
Result<std::vector<types::Order>> BrokerHandle::get_orders() { return std::vector<types::Order>{}; }
Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) { return ok(); }
Result<void> BrokerHandle::request_short_locate(const std::string&, std::int64_t) {
  return short_locate_unsupported();
}
Result<void> BrokerHandle::accept_short_locate(const std::string&) {
  return short_locate_unsupported();
}
Result<void> BrokerHandle::decline_short_locate(const std::string&) {
  return short_locate_unsupported();
}
void BrokerHandle::disconnect() {}

}  // namespace vellix_core::broker
