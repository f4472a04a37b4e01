// One decoder per message, grouped by file: orders, contracts, account data, the rest.
// Each reads every field of its message at `version` in wire order (the message id
// included) and leaves the exactness check to decode_message().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ibkr/tws/field_reader.hpp"
#include "ibkr/tws/messages.hpp"

namespace vellix_core::ibkr::tws::decode {

OpenOrder open_order(FieldReader& r, int version);
OrderStatus order_status(FieldReader& r, int version);
Execution execution(FieldReader& r, int version);
CommissionReport commission_report(FieldReader& r);

ContractData contract_data(FieldReader& r, int version);
SymbolSamples symbol_samples(FieldReader& r, int version);

ManagedAccounts managed_accounts(FieldReader& r);
PositionRow position(FieldReader& r);
AccountSummary account_summary(FieldReader& r);
PnlData pnl(FieldReader& r);
PnlSingleData pnl_single(FieldReader& r);
CurrentTime current_time(FieldReader& r);

// decode_market_data.cpp
MarketData tick_price(FieldReader& r);
MarketData tick_size(FieldReader& r);
MarketData tick_string(FieldReader& r);
MarketData tick_generic(FieldReader& r);
MarketData tick_req_params(FieldReader& r);
MarketData market_data_type(FieldReader& r);

// decode_market_data.cpp
HistoricalData historical_data(FieldReader& r);

ErrorMessage error_message(FieldReader& r, int version);
NextValidId next_valid_id(FieldReader& r);
// The end markers: id, version, [request id].
std::int32_t end_marker(FieldReader& r, bool has_req_id);

// Whether a message's contract ends with its trading class (POSITION_DATA below version 2
// does not).
enum class TradingClass { read, absent };
// The contract as OPEN_ORDER, EXECUTION_DATA and POSITION_DATA send it: conId, symbol,
// secType, lastTradeDateOrContractMonth, strike, right, multiplier, exchange, currency,
// localSymbol, then tradingClass.
Contract contract_fields(FieldReader& r, TradingClass trading_class);

// Reads a message-version field and fails the read when it is below `min`.
int message_version(FieldReader& r, int min);

// The pieces of a `separator`-joined list, empty pieces dropped.
std::vector<std::string> split_list(std::string_view text, char separator);

}  // namespace vellix_core::ibkr::tws::decode
