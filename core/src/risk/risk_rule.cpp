#include "risk/risk_rule.hpp"

#include <fmt/format.h>

namespace vellix_core::risk {

std::string_view rule_key(RiskRule rule) noexcept {
  switch (rule) {
    case RiskRule::max_order_quantity: return "max_order_quantity";
    case RiskRule::max_order_value: return "max_order_value";
    case RiskRule::max_position_quantity: return "max_position_quantity";
    case RiskRule::max_position_value: return "max_position_value";
    case RiskRule::price_band_percent: return "price_band_percent";
    case RiskRule::max_open_orders: return "max_open_orders";
    case RiskRule::max_daily_loss: return "max_daily_loss";
    case RiskRule::max_orders_per_second: return "max_orders_per_second";
    case RiskRule::quantity_increment: return "quantity increment";
    case RiskRule::price_increment: return "price increment";
  }
  return "limit";
}

Error risk_refusal(std::string_view why) { return Error::risk_limit(fmt::format("Refused: {}", why)); }

}  // namespace vellix_core::risk
