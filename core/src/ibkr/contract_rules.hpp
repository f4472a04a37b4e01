// The decimals an IBKR contract's amounts go out with: its minimum tick's for prices, its
// size increment's for quantities, read once per symbol from TWS's contract details and kept
// for the session.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "base/result.hpp"
#include "ibkr/tws/client.hpp"
#include "records/ticket_amounts.hpp"

namespace vellix_core::ibkr {

struct WireRules {
  vellix_core::types::AmountDecimals decimals;
  // False when TWS gave no details (it knows no such contract, or refused the request): the
  // decimals are then the wire's most, and TWS judges the order itself, as it judges one for
  // a contract it does not know.
  bool from_contract = false;
};

// The decimals of a contract's details; a tick or increment TWS leaves out keeps the most.
[[nodiscard]] vellix_core::types::AmountDecimals decimals_of(const tws::ContractDetails& details);

class ContractRules {
 public:
  // The symbol's rules, asking TWS the first time. Details TWS did not give are not kept: the
  // next order asks again. A connection that failed or a TWS that did not answer within the
  // client's bound is an error: an order sent that much later is not the order the trader
  // asked for.
  [[nodiscard]] Result<WireRules> of(tws::TwsApi& client, const std::string& symbol);

 private:
  std::mutex mutex_;  // held only to look up or keep, never while TWS is asked
  std::map<std::string, vellix_core::types::AmountDecimals> known_;
};

}  // namespace vellix_core::ibkr
