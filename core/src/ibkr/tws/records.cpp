/*
 * Fills a contract from a ticker symbol alone; the fields not set here, con_id 0 among them, keep
 * their defaults.
 */
#include "ibkr/tws/records.hpp"

#include <utility>

namespace vellix_core::ibkr::tws {

Contract stock_contract(std::string symbol) {
  Contract contract;
  contract.symbol = std::move(symbol);
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  return contract;
}

}  // namespace vellix_core::ibkr::tws
