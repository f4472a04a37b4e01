#include "risk/throttle_handle.hpp"

#include <utility>

namespace vellix_core::risk {

ThrottleHandle::ThrottleHandle(std::shared_ptr<broker::BrokerHandle> inner, std::shared_ptr<OrderThrottle> throttle)
    : ForwardingHandle(std::move(inner)), throttle_(std::move(throttle)) {
  this->inner().set_order_pacing(throttle_);
}

Result<std::string> ThrottleHandle::place_order(const std::string& symbol, const std::string& side, double quantity,
                                                const std::string& order_type, std::optional<double> price,
                                                const std::string& time_in_force,
                                                const std::optional<std::string>& position_effect,
                                                const std::optional<std::string>& instrument_id) {
  if (auto admitted = throttle_->admit(OrderRequest::new_order); !admitted) return std::move(admitted).error();
  return inner().place_order(symbol, side, quantity, order_type, price, time_in_force, position_effect,
                             instrument_id);
}
Result<broker::OrderAnswer> ThrottleHandle::place_ticket(const types::OrderTicket& ticket) {
  if (auto admitted = throttle_->admit(OrderRequest::new_order); !admitted) return std::move(admitted).error();
  return inner().place_ticket(ticket);
}
Result<broker::OrderAnswer> ThrottleHandle::modify_order(const std::string& account_id,
                                                         const std::string& order_chain_id,
                                                         const types::OrderChange& change) {
  if (auto admitted = throttle_->admit(OrderRequest::change); !admitted) return std::move(admitted).error();
  return inner().modify_order(account_id, order_chain_id, change);
}
Result<broker::OrderAnswer> ThrottleHandle::protect_position(const std::string& position_code,
                                                             const std::string& symbol,
                                                             const types::ProtectionChange& change) {
  if (auto admitted = throttle_->admit(OrderRequest::change); !admitted) return std::move(admitted).error();
  return inner().protect_position(position_code, symbol, change);
}
// The first cancel waits here; the adapter paces the rest through the throttle.
Result<broker::CancelAllAnswer> ThrottleHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner().cancel_all_orders(symbol);
}
Result<std::string> ThrottleHandle::cancel_order(const std::string& account_id, const std::string& order_chain_id) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner().cancel_order(account_id, order_chain_id);
}
Result<std::string> ThrottleHandle::close_position(const std::string& position_code, const std::string& symbol) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner().close_position(position_code, symbol);
}
Result<broker::CloseAnswer> ThrottleHandle::close_position_checked(const std::string& position_code,
                                                                   const std::string& symbol) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner().close_position_checked(position_code, symbol);
}


void throttle_orders(broker::BrokerSession& session, const config::RiskConfig& risk) {
  if (!risk.max_orders_per_second) return;
  session.handle = std::make_shared<ThrottleHandle>(std::move(session.handle),
                                                    std::make_shared<OrderThrottle>(*risk.max_orders_per_second));
}

}  // namespace vellix_core::risk
