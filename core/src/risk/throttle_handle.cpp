#include "risk/throttle_handle.hpp"

#include <utility>

namespace vellix_core::risk {

ThrottleHandle::ThrottleHandle(std::shared_ptr<broker::BrokerHandle> inner, std::shared_ptr<OrderThrottle> throttle)
    : inner_(std::move(inner)), throttle_(std::move(throttle)) {
  inner_->set_order_pacing(throttle_);
}

Result<std::string> ThrottleHandle::place_order(const std::string& symbol, const std::string& side, double quantity,
                                                const std::string& order_type, std::optional<double> price,
                                                const std::string& time_in_force,
                                                const std::optional<std::string>& position_effect,
                                                const std::optional<std::string>& instrument_id) {
  if (auto admitted = throttle_->admit(OrderRequest::new_order); !admitted) return std::move(admitted).error();
  return inner_->place_order(symbol, side, quantity, order_type, price, time_in_force, position_effect,
                             instrument_id);
}
Result<broker::OrderAnswer> ThrottleHandle::place_ticket(const types::OrderTicket& ticket) {
  if (auto admitted = throttle_->admit(OrderRequest::new_order); !admitted) return std::move(admitted).error();
  return inner_->place_ticket(ticket);
}
Result<broker::OrderAnswer> ThrottleHandle::modify_order(const std::string& account_id,
                                                         const std::string& order_chain_id,
                                                         const types::OrderChange& change) {
  if (auto admitted = throttle_->admit(OrderRequest::change); !admitted) return std::move(admitted).error();
  return inner_->modify_order(account_id, order_chain_id, change);
}
Result<broker::OrderAnswer> ThrottleHandle::protect_position(const std::string& position_code,
                                                             const std::string& symbol,
                                                             const types::ProtectionChange& change) {
  if (auto admitted = throttle_->admit(OrderRequest::change); !admitted) return std::move(admitted).error();
  return inner_->protect_position(position_code, symbol, change);
}
// The first cancel waits here; the adapter paces the rest through the throttle.
Result<broker::CancelAllAnswer> ThrottleHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner_->cancel_all_orders(symbol);
}
Result<std::string> ThrottleHandle::cancel_order(const std::string& account_id, const std::string& order_chain_id) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner_->cancel_order(account_id, order_chain_id);
}
Result<std::string> ThrottleHandle::close_position(const std::string& position_code, const std::string& symbol) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner_->close_position(position_code, symbol);
}
Result<broker::CloseAnswer> ThrottleHandle::close_position_checked(const std::string& position_code,
                                                                   const std::string& symbol) {
  (void)throttle_->admit(OrderRequest::exit);
  return inner_->close_position_checked(position_code, symbol);
}

Result<std::vector<types::SymbolSuggest>> ThrottleHandle::search_symbol(const std::string& text) {
  return inner_->search_symbol(text);
}
Result<types::Instrument> ThrottleHandle::get_instrument_info(const std::string& symbol) {
  return inner_->get_instrument_info(symbol);
}
Result<types::AmountDecimals> ThrottleHandle::amount_decimals(const std::string& symbol) {
  return inner_->amount_decimals(symbol);
}
Result<void> ThrottleHandle::switch_account(const std::string& account_id) {
  return inner_->switch_account(account_id);
}
Result<void> ThrottleHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  return inner_->subscribe_quotes(symbols);
}
Result<std::vector<types::Position>> ThrottleHandle::get_positions() { return inner_->get_positions(); }
Result<std::vector<types::Order>> ThrottleHandle::get_orders() { return inner_->get_orders(); }
std::string ThrottleHandle::broker_name() const { return inner_->broker_name(); }
Result<void> ThrottleHandle::request_order_history(std::int64_t from, std::int64_t to) {
  return inner_->request_order_history(from, to);
}
Result<void> ThrottleHandle::request_short_locate(const std::string& symbol, std::int64_t quantity) {
  return inner_->request_short_locate(symbol, quantity);
}
Result<void> ThrottleHandle::accept_short_locate(const std::string& locate_id) {
  return inner_->accept_short_locate(locate_id);
}
Result<void> ThrottleHandle::decline_short_locate(const std::string& locate_id) {
  return inner_->decline_short_locate(locate_id);
}
void ThrottleHandle::disconnect() {
  throttle_->close();
  inner_->disconnect();
}

void throttle_orders(broker::BrokerSession& session, const config::RiskConfig& risk) {
  if (!risk.max_orders_per_second) return;
  session.handle = std::make_shared<ThrottleHandle>(std::move(session.handle),
                                                    std::make_shared<OrderThrottle>(*risk.max_orders_per_second));
}

}  // namespace vellix_core::risk
