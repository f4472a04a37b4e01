#include "broker/account_guard.hpp"

#include <utility>

#include <fmt/format.h>

namespace vellix_core::broker {

std::optional<AccountMismatch> find_account_mismatch(const std::optional<std::string>& configured,
                                                     const state::AppState& state) {
  if (!configured || configured->empty()) return std::nullopt;
  auto current = state.current_account_id();
  if (current == configured) return std::nullopt;
  return AccountMismatch{*configured, current.value_or("unknown")};
}

std::string account_warning_line(const AccountMismatch& mismatch) {
  return fmt::format("Warning: the configured account {} is not available; showing {}",
                     mismatch.configured, mismatch.session);
}

AccountGuardHandle::AccountGuardHandle(std::shared_ptr<BrokerHandle> inner,
                                       std::optional<AccountMismatch> mismatch)
    : ForwardingHandle(std::move(inner)), mismatch_(std::move(mismatch)) {}

void AccountGuardHandle::set_mismatch(std::optional<AccountMismatch> mismatch) {
  std::lock_guard lock(mutex_);
  mismatch_ = std::move(mismatch);
}

std::optional<AccountMismatch> AccountGuardHandle::mismatch() const {
  std::lock_guard lock(mutex_);
  return mismatch_;
}

std::optional<Error> AccountGuardHandle::refusal() const {
  auto held = mismatch();
  if (!held) return std::nullopt;
  return Error::account_not_available(held->configured, held->session);
}

Result<std::string> AccountGuardHandle::place_order(const std::string& symbol, const std::string& side,
                                                    double quantity, const std::string& order_type,
                                                    std::optional<double> price,
                                                    const std::string& time_in_force,
                                                    const std::optional<std::string>& position_effect,
                                                    const std::optional<std::string>& instrument_id) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().place_order(symbol, side, quantity, order_type, price, time_in_force, position_effect,
                             instrument_id);
}
Result<OrderAnswer> AccountGuardHandle::place_ticket(const types::OrderTicket& ticket) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().place_ticket(ticket);
}
Result<OrderAnswer> AccountGuardHandle::modify_order(const std::string& account_id,
                                                     const std::string& order_chain_id,
                                                     const types::OrderChange& change) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().modify_order(account_id, order_chain_id, change);
}
Result<OrderAnswer> AccountGuardHandle::protect_position(const std::string& position_code,
                                                         const std::string& symbol,
                                                         const types::ProtectionChange& change) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().protect_position(position_code, symbol, change);
}
Result<CancelAllAnswer> AccountGuardHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().cancel_all_orders(symbol);
}
Result<std::string> AccountGuardHandle::cancel_order(const std::string& account_id,
                                                     const std::string& order_chain_id) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().cancel_order(account_id, order_chain_id);
}
Result<std::string> AccountGuardHandle::close_position(const std::string& position_code,
                                                       const std::string& symbol) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().close_position(position_code, symbol);
}

Result<CloseAnswer> AccountGuardHandle::close_position_checked(const std::string& position_code,
                                                               const std::string& symbol) {
  if (auto refused = refusal()) return std::move(*refused);
  return inner().close_position_checked(position_code, symbol);
}

// A switch's answer is no proof of where the session ended up (the platform answers a refused
// switch without failing the call): the guard changes only on a fresh check of the state.

void guard_configured_account(BrokerSession& session, const std::optional<std::string>& configured) {
  session.account_mismatch = find_account_mismatch(configured, session.state);
  if (auto guard = std::dynamic_pointer_cast<AccountGuardHandle>(session.handle)) {
    guard->set_mismatch(session.account_mismatch);
    return;
  }
  session.handle = std::make_shared<AccountGuardHandle>(std::move(session.handle), session.account_mismatch);
}

}  // namespace vellix_core::broker
