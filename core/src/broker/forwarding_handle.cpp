#include "broker/forwarding_handle.hpp"

namespace vellix_core::broker {

Result<std::string> ForwardingHandle::place_order(const std::string& symbol, const std::string& side,
                                                  double quantity, const std::string& order_type,
                                                  std::optional<double> price,
                                                  const std::string& time_in_force,
                                                  const std::optional<std::string>& position_effect,
                                                  const std::optional<std::string>& instrument_id) {
  return inner_->place_order(symbol, side, quantity, order_type, price, time_in_force, position_effect,
                             instrument_id);
}
Result<OrderAnswer> ForwardingHandle::place_ticket(const types::OrderTicket& ticket) {
  return inner_->place_ticket(ticket);
}
Result<types::AmountDecimals> ForwardingHandle::amount_decimals(const std::string& symbol) {
  return inner_->amount_decimals(symbol);
}
Result<OrderAnswer> ForwardingHandle::modify_order(const std::string& account_id,
                                                   const std::string& order_chain_id,
                                                   const types::OrderChange& change) {
  return inner_->modify_order(account_id, order_chain_id, change);
}
Result<OrderAnswer> ForwardingHandle::protect_position(const std::string& position_code,
                                                       const std::string& symbol,
                                                       const types::ProtectionChange& change) {
  return inner_->protect_position(position_code, symbol, change);
}
Result<CancelAllAnswer> ForwardingHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  return inner_->cancel_all_orders(symbol);
}
Result<std::string> ForwardingHandle::cancel_order(const std::string& account_id,
                                                   const std::string& order_chain_id) {
  return inner_->cancel_order(account_id, order_chain_id);
}
Result<std::string> ForwardingHandle::close_position(const std::string& position_code,
                                                     const std::string& symbol) {
  return inner_->close_position(position_code, symbol);
}
Result<CloseAnswer> ForwardingHandle::close_position_checked(const std::string& position_code,
                                                             const std::string& symbol) {
  return inner_->close_position_checked(position_code, symbol);
}
Result<std::vector<types::SymbolSuggest>> ForwardingHandle::search_symbol(const std::string& text) {
  return inner_->search_symbol(text);
}
Result<types::Instrument> ForwardingHandle::get_instrument_info(const std::string& symbol) {
  return inner_->get_instrument_info(symbol);
}
Result<void> ForwardingHandle::switch_account(const std::string& account_id) {
  return inner_->switch_account(account_id);
}
Result<void> ForwardingHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  return inner_->subscribe_quotes(symbols);
}
Result<std::vector<types::Position>> ForwardingHandle::get_positions() { return inner_->get_positions(); }
Result<std::vector<types::Order>> ForwardingHandle::get_orders() { return inner_->get_orders(); }
Result<std::vector<types::Bar>> ForwardingHandle::today_bars(const std::string& symbol) {
  return inner_->today_bars(symbol);
}
std::string ForwardingHandle::broker_name() const { return inner_->broker_name(); }
Result<void> ForwardingHandle::request_order_history(std::int64_t from, std::int64_t to) {
  return inner_->request_order_history(from, to);
}
Result<std::vector<OrderFill>> ForwardingHandle::fills_since(std::int64_t since_unix_seconds) {
  return inner_->fills_since(since_unix_seconds);
}
Result<void> ForwardingHandle::request_short_locate(const std::string& symbol, std::int64_t quantity) {
  return inner_->request_short_locate(symbol, quantity);
}
Result<void> ForwardingHandle::accept_short_locate(const std::string& locate_id) {
  return inner_->accept_short_locate(locate_id);
}
Result<void> ForwardingHandle::decline_short_locate(const std::string& locate_id) {
  return inner_->decline_short_locate(locate_id);
}
void ForwardingHandle::disconnect() { inner_->disconnect(); }
void ForwardingHandle::set_order_pacing(std::shared_ptr<OrderPacing> pacing) {
  inner_->set_order_pacing(std::move(pacing));
}

}  // namespace vellix_core::broker
