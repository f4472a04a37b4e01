#include "connect/session_handle.hpp"

#include <algorithm>
#include <utility>

namespace vellix_core::reconnect {

Error not_connected() {
  return Error::io("not connected to the broker (reconnecting); nothing was sent", Error::Cause::disconnected);
}

SessionHandle::SessionHandle(std::shared_ptr<broker::BrokerHandle> target) { set_target(std::move(target)); }

void SessionHandle::set_target(std::shared_ptr<broker::BrokerHandle> target) {
  std::lock_guard lock(mutex_);
  if (target) broker_name_ = target->broker_name();
  target_ = std::move(target);
}

std::shared_ptr<broker::BrokerHandle> SessionHandle::target() const {
  std::lock_guard lock(mutex_);
  return target_;
}

std::vector<std::string> SessionHandle::subscribed() const {
  std::lock_guard lock(mutex_);
  return subscribed_;
}

// Each call holds the target it started with: a swap in the middle does not move it.
#define VX_FORWARD(call)                   \
  do {                                     \
    auto held = target();                  \
    if (!held) return not_connected();     \
    return held->call;                     \
  } while (false)

Result<std::string> SessionHandle::place_order(const std::string& symbol, const std::string& side,
                                                  double quantity, const std::string& order_type,
                                                  std::optional<double> price, const std::string& time_in_force,
                                                  const std::optional<std::string>& position_effect,
                                                  const std::optional<std::string>& instrument_id) {
  VX_FORWARD(place_order(symbol, side, quantity, order_type, price, time_in_force, position_effect, instrument_id));
}
Result<broker::OrderAnswer> SessionHandle::place_ticket(const types::OrderTicket& ticket) {
  VX_FORWARD(place_ticket(ticket));
}
Result<broker::OrderAnswer> SessionHandle::modify_order(const std::string& account_id,
                                                           const std::string& order_chain_id,
                                                           const types::OrderChange& change) {
  VX_FORWARD(modify_order(account_id, order_chain_id, change));
}
Result<broker::OrderAnswer> SessionHandle::protect_position(const std::string& position_code,
                                                               const std::string& symbol,
                                                               const types::ProtectionChange& change) {
  VX_FORWARD(protect_position(position_code, symbol, change));
}
Result<broker::CancelAllAnswer> SessionHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  VX_FORWARD(cancel_all_orders(symbol));
}
Result<std::string> SessionHandle::cancel_order(const std::string& account_id,
                                                   const std::string& order_chain_id) {
  VX_FORWARD(cancel_order(account_id, order_chain_id));
}
Result<std::string> SessionHandle::close_position(const std::string& position_code, const std::string& symbol) {
  VX_FORWARD(close_position(position_code, symbol));
}
Result<broker::CloseAnswer> SessionHandle::close_position_checked(const std::string& position_code,
                                                                     const std::string& symbol) {
  VX_FORWARD(close_position_checked(position_code, symbol));
}
Result<std::vector<types::SymbolSuggest>> SessionHandle::search_symbol(const std::string& text) {
  VX_FORWARD(search_symbol(text));
}
Result<types::Instrument> SessionHandle::get_instrument_info(const std::string& symbol) {
  VX_FORWARD(get_instrument_info(symbol));
}
Result<void> SessionHandle::switch_account(const std::string& account_id) {
  VX_FORWARD(switch_account(account_id));
}
Result<void> SessionHandle::subscribe_quotes(const std::vector<std::string>& symbols) {
  std::shared_ptr<broker::BrokerHandle> held;
  {
    std::lock_guard lock(mutex_);
    for (const auto& symbol : symbols) {
      if (std::find(subscribed_.begin(), subscribed_.end(), symbol) == subscribed_.end()) {
        subscribed_.push_back(symbol);
      }
    }
    held = target_;
  }
  if (!held) return ok();
  return held->subscribe_quotes(symbols);
}
Result<types::AmountDecimals> SessionHandle::amount_decimals(const std::string& symbol) {
  VX_FORWARD(amount_decimals(symbol));
}
Result<std::vector<types::Position>> SessionHandle::get_positions() { VX_FORWARD(get_positions()); }
Result<std::vector<types::Order>> SessionHandle::get_orders() { VX_FORWARD(get_orders()); }
Result<std::vector<types::Bar>> SessionHandle::today_bars(const std::string& symbol) {
  VX_FORWARD(today_bars(symbol));
}
std::string SessionHandle::broker_name() const {
  std::lock_guard lock(mutex_);
  return broker_name_;
}
Result<void> SessionHandle::request_order_history(std::int64_t from, std::int64_t to) {
  VX_FORWARD(request_order_history(from, to));
}
Result<std::vector<broker::OrderFill>> SessionHandle::fills_since(std::int64_t since_unix_seconds) {
  VX_FORWARD(fills_since(since_unix_seconds));
}
Result<void> SessionHandle::request_short_locate(const std::string& symbol, std::int64_t quantity) {
  VX_FORWARD(request_short_locate(symbol, quantity));
}
Result<void> SessionHandle::accept_short_locate(const std::string& locate_id) {
  VX_FORWARD(accept_short_locate(locate_id));
}
Result<void> SessionHandle::decline_short_locate(const std::string& locate_id) {
  VX_FORWARD(decline_short_locate(locate_id));
}
void SessionHandle::disconnect() {
  if (auto held = target()) held->disconnect();
}

#undef VX_FORWARD

}  // namespace vellix_core::reconnect
