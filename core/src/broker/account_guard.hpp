// The configured-account guard: a session that is not on the account the configuration names
// still reads, but sends no order of any kind, not even a close or a cancel.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "broker/broker.hpp"
#include "broker/forwarding_handle.hpp"
#include "broker/state.hpp"

namespace vellix_core::broker {

// Present when `configured` names an account and the state's current account is another, or
// none is known: the positions and orders then belong to an account the trader did not choose.
[[nodiscard]] std::optional<AccountMismatch> find_account_mismatch(
    const std::optional<std::string>& configured, const state::AppState& state);

// The line a front end prints beside its reports, e.g. "Warning: the configured account
// 9999999 is not available; showing 9120001".
[[nodiscard]] std::string account_warning_line(const AccountMismatch& mismatch);

// Every order operation passes through this handle; while a mismatch holds, each is refused
// with Error::account_not_available before the inner handle sees it. Reads pass through.
class AccountGuardHandle final : public ForwardingHandle {
 public:
  AccountGuardHandle(std::shared_ptr<BrokerHandle> inner, std::optional<AccountMismatch> mismatch);

  // Called again with the state after a reconnect or re-login that keeps this handle.
  void set_mismatch(std::optional<AccountMismatch> mismatch);
  std::optional<AccountMismatch> mismatch() const;

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<OrderAnswer> place_ticket(const types::OrderTicket& ticket) override;
  Result<OrderAnswer> modify_order(const std::string& account_id, const std::string& order_chain_id,
                                   const types::OrderChange& change) override;
  Result<OrderAnswer> protect_position(const std::string& position_code, const std::string& symbol,
                                       const types::ProtectionChange& change) override;
  Result<CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override;
  Result<std::string> cancel_order(const std::string& account_id,
                                   const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code,
                                     const std::string& symbol) override;
  Result<CloseAnswer> close_position_checked(const std::string& position_code,
                                             const std::string& symbol) override;


 private:
  // The refusal while a mismatch holds, else nothing.
  std::optional<Error> refusal() const;

  mutable std::mutex mutex_;
  std::optional<AccountMismatch> mismatch_;
};

// Checks the session against the configured account and puts its handle behind the guard
// (or, when it already is, gives the guard the fresh answer), recording the mismatch in the
// session. Connecting calls it; so must anything that reconnects or logs in again.
void guard_configured_account(BrokerSession& session, const std::optional<std::string>& configured);

}  // namespace vellix_core::broker
