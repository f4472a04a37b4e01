// Defaults of the broker operations that an adapter may leave out.
#include "broker/broker.hpp"

#include <fmt/format.h>

namespace vellix_core::broker {

namespace {
Error short_locate_unsupported() { return Error::http("Short locate not supported", Error::Cause::unsupported); }
Error orders_unsupported(const BrokerHandle& handle, std::string_view what) {
  return Error::config(fmt::format("{} is not supported on {}", what, handle.broker_name()),
                       Error::Cause::unsupported);
}
}  // namespace

Result<void> BrokerHandle::subscribe_quotes(const std::vector<std::string>&) { return ok(); }
Result<std::vector<types::Position>> BrokerHandle::get_positions() {
  return std::vector<types::Position>{};
}
Result<std::vector<types::Order>> BrokerHandle::get_orders() { return std::vector<types::Order>{}; }
Result<std::vector<types::Bar>> BrokerHandle::today_bars(const std::string&) {
  return orders_unsupported(*this, "Reading price bars");
}
Result<void> BrokerHandle::request_order_history(std::int64_t, std::int64_t) { return ok(); }
Result<std::vector<OrderFill>> BrokerHandle::fills_since(std::int64_t) {
  return orders_unsupported(*this, "Reading the executions");
}
Result<void> BrokerHandle::request_short_locate(const std::string&, std::int64_t) {
  return short_locate_unsupported();
}
Result<void> BrokerHandle::accept_short_locate(const std::string&) {
  return short_locate_unsupported();
}
Result<void> BrokerHandle::decline_short_locate(const std::string&) {
  return short_locate_unsupported();
}
Result<OrderAnswer> BrokerHandle::place_ticket(const types::OrderTicket&) {
  return orders_unsupported(*this, "Placing a ticket");
}
Result<types::AmountDecimals> BrokerHandle::amount_decimals(const std::string&) {
  return types::AmountDecimals{};
}
Result<OrderAnswer> BrokerHandle::modify_order(const std::string&, const std::string&,
                                               const types::OrderChange&) {
  return orders_unsupported(*this, "Changing an order");
}
Result<OrderAnswer> BrokerHandle::protect_position(const std::string&, const std::string&,
                                                   const types::ProtectionChange&) {
  return orders_unsupported(*this, "Protecting a position");
}
Result<CancelAllAnswer> BrokerHandle::cancel_all_orders(const std::optional<std::string>&) {
  return orders_unsupported(*this, "Cancelling every order");
}
Result<CloseAnswer> BrokerHandle::close_position_checked(const std::string& position_code,
                                                         const std::string& symbol) {
  auto answer = close_position(position_code, symbol);
  if (!answer) return std::move(answer).error();
  return CloseAnswer{std::move(*answer), std::nullopt};
}
void BrokerHandle::disconnect() {}
void BrokerHandle::set_order_pacing(std::shared_ptr<OrderPacing>) {}

}  // namespace vellix_core::broker
