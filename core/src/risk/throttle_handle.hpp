// The order-rate throttle as a handle around the adapter's: every place, change, protection,
// cancel and close waits for its turn in the session's bucket (order_throttle.hpp) before the
// adapter sees it; a new order or change that gets none within a second is refused unsent.
#pragma once

#include <memory>

#include "broker/broker.hpp"
#include "broker/forwarding_handle.hpp"
#include "config/config.hpp"
#include "risk/order_throttle.hpp"

namespace vellix_core::risk {

class ThrottleHandle final : public broker::ForwardingHandle {
 public:
  // Also gives the adapter the throttle as its pacing, for the requests its operations send
  // after their first.
  ThrottleHandle(std::shared_ptr<broker::BrokerHandle> inner, std::shared_ptr<OrderThrottle> throttle);

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket& ticket) override;
  Result<broker::OrderAnswer> modify_order(const std::string& account_id, const std::string& order_chain_id,
                                           const types::OrderChange& change) override;
  Result<broker::OrderAnswer> protect_position(const std::string& position_code, const std::string& symbol,
                                               const types::ProtectionChange& change) override;
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override;
  Result<std::string> cancel_order(const std::string& account_id, const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  Result<broker::CloseAnswer> close_position_checked(const std::string& position_code,
                                                     const std::string& symbol) override;


 private:
  std::shared_ptr<OrderThrottle> throttle_;
};

// Puts the session's handle behind a throttle when `risk` sets max_orders_per_second.
// Connecting calls it first, so that the throttle sits next to the adapter.
void throttle_orders(broker::BrokerSession& session, const config::RiskConfig& risk);

}  // namespace vellix_core::risk
