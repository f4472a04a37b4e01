// A handle that stands in front of another and passes every call on to it: the base of the
// guards that wrap an adapter's handle (the configured account, the order check, the
// throttle), which override only what they guard. An operation added to BrokerHandle is
// forwarded here once, so no wrapper can answer it with the refusing default by mistake.
#pragma once

#include <memory>

#include "broker/broker.hpp"

namespace vellix_core::broker {

class ForwardingHandle : public BrokerHandle {
 public:
  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<OrderAnswer> place_ticket(const types::OrderTicket& ticket) override;
  Result<types::AmountDecimals> amount_decimals(const std::string& symbol) override;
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
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string& text) override;
  Result<types::Instrument> get_instrument_info(const std::string& symbol) override;
  Result<void> switch_account(const std::string& account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<std::vector<types::Position>> get_positions() override;
  Result<std::vector<types::Order>> get_orders() override;
  Result<std::vector<types::Bar>> today_bars(const std::string& symbol) override;
  std::string broker_name() const override;
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
  Result<std::vector<OrderFill>> fills_since(std::int64_t since_unix_seconds) override;
  Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) override;
  Result<void> accept_short_locate(const std::string& locate_id) override;
  Result<void> decline_short_locate(const std::string& locate_id) override;
  void disconnect() override;
  void set_order_pacing(std::shared_ptr<OrderPacing> pacing) override;

 protected:
  explicit ForwardingHandle(std::shared_ptr<BrokerHandle> inner) : inner_(std::move(inner)) {}

  // The handle every call goes on to.
  BrokerHandle& inner() const noexcept { return *inner_; }

 private:
  const std::shared_ptr<BrokerHandle> inner_;
};

}  // namespace vellix_core::broker
