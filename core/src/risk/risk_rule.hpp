// The trader's limits by name, and the refusal one of them gives: a line that names the rule
// and the figures, sent nowhere.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace vellix_core::risk {

enum class RiskRule {
  max_order_quantity,
  max_order_value,
  max_position_quantity,
  max_position_value,
  price_band_percent,
  max_open_orders,
  max_daily_loss,
  max_orders_per_second,
  quantity_increment,
  price_increment,
};

// The configuration key that sets the rule ("max_order_value"); the increments, which come
// from the instrument, are named "quantity increment" and "price increment".
[[nodiscard]] std::string_view rule_key(RiskRule rule) noexcept;

// Error::risk_limit with the text "Refused: {why}"; `why` names the rule and its figures, e.g.
// "the order's value 180,000.00 is above max_order_value 50,000.00".
[[nodiscard]] Error risk_refusal(std::string_view why);

}  // namespace vellix_core::risk
