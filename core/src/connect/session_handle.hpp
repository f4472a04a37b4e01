// The one handle a supervised consumer keeps across reconnects: every call goes to the current
// session's handle, and while there is none (the link is down) each is refused at once with
// cause disconnected. Nothing is queued for later: an order sent on reconnect could be one the
// trader no longer wants.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "broker/broker.hpp"

namespace vellix_core::reconnect {

class SessionHandle final : public broker::BrokerHandle {
 public:
  explicit SessionHandle(std::shared_ptr<broker::BrokerHandle> target);

  // The new session's handle, or none while reconnecting.
  void set_target(std::shared_ptr<broker::BrokerHandle> target);
  [[nodiscard]] std::shared_ptr<broker::BrokerHandle> target() const;
  // Every symbol subscribed through this handle, for subscribing again after a reconnect.
  [[nodiscard]] std::vector<std::string> subscribed() const;

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket& ticket) override;
  Result<types::AmountDecimals> amount_decimals(const std::string& symbol) override;
  Result<broker::OrderAnswer> modify_order(const std::string& account_id, const std::string& order_chain_id,
                                           const types::OrderChange& change) override;
  Result<broker::OrderAnswer> protect_position(const std::string& position_code, const std::string& symbol,
                                               const types::ProtectionChange& change) override;
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override;
  Result<std::string> cancel_order(const std::string& account_id, const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  Result<broker::CloseAnswer> close_position_checked(const std::string& position_code,
                                                     const std::string& symbol) override;
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string& text) override;
  Result<types::Instrument> get_instrument_info(const std::string& symbol) override;
  Result<void> switch_account(const std::string& account_id) override;
  // While down, the symbols are only noted: they are subscribed with the next session.
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<std::vector<types::Position>> get_positions() override;
  Result<std::vector<types::Order>> get_orders() override;
  Result<std::vector<types::Bar>> today_bars(const std::string& symbol) override;
  std::string broker_name() const override;
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
  Result<std::vector<broker::OrderFill>> fills_since(std::int64_t since_unix_seconds) override;
  Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) override;
  Result<void> accept_short_locate(const std::string& locate_id) override;
  Result<void> decline_short_locate(const std::string& locate_id) override;
  void disconnect() override;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<broker::BrokerHandle> target_;
  std::string broker_name_;
  std::vector<std::string> subscribed_;
};

// The refusal of a call made while the link is down.
[[nodiscard]] Error not_connected();

}  // namespace vellix_core::reconnect
