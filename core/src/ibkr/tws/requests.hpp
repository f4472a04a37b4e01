// The requests this client sends, each encoded whole and framed at the negotiated server
// version. A request holding text TWS cannot take (a byte outside printable ASCII) is an
// error instead of bytes on the wire.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ibkr/tws/records.hpp"
#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws::request {

// The handshake's version offer: "API\0" and the framed range.
std::string hello();
std::string start_api(std::int32_t client_id);
std::string managed_accounts();
std::string positions();
std::string cancel_positions();
std::string all_open_orders();
TwsResult<std::string> account_summary(std::int32_t req_id, const std::string& group,
                                       const std::vector<std::string>& tags);
std::string cancel_account_summary(std::int32_t req_id);
TwsResult<std::string> pnl(std::int32_t req_id, const std::string& account,
                           const std::string& model_code);
std::string cancel_pnl(std::int32_t req_id);
TwsResult<std::string> pnl_single(std::int32_t req_id, const std::string& account,
                                  const std::string& model_code, std::int32_t con_id);
std::string cancel_pnl_single(std::int32_t req_id);
std::string current_time();
TwsResult<std::string> executions(std::int32_t req_id, const ExecutionFilter& filter);
TwsResult<std::string> cancel_order(OrderId id, const std::string& manual_cancel_time, int version);
TwsResult<std::string> matching_symbols(std::int32_t req_id, const std::string& pattern);
TwsResult<std::string> contract_details(std::int32_t req_id, const Contract& contract, int version);
// Streaming top-of-book data for a plain contract: no generic ticks, no snapshot.
TwsResult<std::string> market_data(std::int32_t req_id, const Contract& contract);
std::string cancel_market_data(std::int32_t req_id);
// Bars of a plain contract, answered once (keepUpToDate off), dates as Unix seconds.
TwsResult<std::string> historical_data(std::int32_t req_id, const Contract& contract,
                                       const HistoricalQuery& query);
std::string cancel_historical_data(std::int32_t req_id);
std::string market_data_type(std::int32_t type);
TwsResult<std::string> place_order(OrderId id, const Contract& contract, const Order& order,
                                   int version);

}  // namespace vellix_core::ibkr::tws::request
