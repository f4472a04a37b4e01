// The order a binding would send in a made-up market, for the key tester: the trading screen's
// own computation (hotkey_order.hpp) on a sample quote, position and instrument, as IBKR
// would be sent it.
//
//   sample_order(binding, SampleMarket{}) == "SELL 1 SAMPLE LIMIT 99.94 on TEST1"
#pragma once

#include <string>

#include "input/hotkey_binding.hpp"

namespace vellix_tui {

struct SampleMarket {
  std::string symbol = "SAMPLE";
  std::string account = "TEST1";
  double bid = 99.99;
  double ask = 100.01;
  double position = 100;  // long
  double tick = 0.01;
};

// One line: side, quantity, symbol, type, price (limit orders) and account; what a cancel or
// flatten would do; or "Not sent: " and why.
[[nodiscard]] std::string sample_order(const Binding& binding, const SampleMarket& market);

}  // namespace vellix_tui
