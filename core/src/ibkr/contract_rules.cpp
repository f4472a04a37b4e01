// Contract details read for the wire's decimals.
#include "ibkr/contract_rules.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/number_format.hpp"
#include "ibkr/error_cause.hpp"

namespace vellix_core::ibkr {

vellix_core::types::AmountDecimals decimals_of(const tws::ContractDetails& details) {
  using vellix_core::types::kMostWireDecimals;
  vellix_core::types::AmountDecimals decimals;
  decimals.price = decimals_of_step(details.min_tick, kMostWireDecimals);
  // Quantities keep the most decimals: the size increment is the order check's rule, which
  // lets the close of a whole position through (a fractional position on a contract whose
  // increment is 1 must still be closable), so the wire never rounds or refuses one.
  return decimals;
}

Result<WireRules> ContractRules::of(tws::TwsApi& client, const std::string& symbol) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = known_.find(symbol); found != known_.end()) return WireRules{found->second, true};
  }
  auto details = client.contract_details(tws::stock_contract(symbol));
  if (!details && details.error().cause != tws::TwsError::Cause::tws) {
    return Error::config(fmt::format("Not sent: the contract details of {} could not be read: {}", symbol,
                                     details.error().text()),
                         cause_of(details.error()));
  }
  if (!details || details->empty()) {
    debug::print_line("[ibkr] no contract details of {} ({}): amounts go out with up to {} decimals", symbol,
                      details ? std::string("no contract") : details.error().text(),
                      vellix_core::types::kMostWireDecimals);
    return WireRules{};
  }
  const auto decimals = decimals_of(details->front());
  std::lock_guard lock(mutex_);
  known_.emplace(symbol, decimals);
  return WireRules{decimals, true};
}

}  // namespace vellix_core::ibkr
