// The messages TWS sends that this client reads, decoded from their fields.
//
//   std::vector<std::string_view> fields;                  // from split_fields()
//   auto message = decode_message(fields, server_version); // TwsResult<Incoming>
//
// A message that does not match its layout at the negotiated version (a field missing, a
// number that is not one, fields left over) is an error naming the message and the field:
// one misread field would silently shift every field after it. Messages this client has no
// use for decode as Other without being looked into.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ibkr/tws/market_data.hpp"
#include "ibkr/tws/records.hpp"
#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws {

namespace in {
inline constexpr int kTickPrice = 1;
inline constexpr int kTickSize = 2;
inline constexpr int kOrderStatus = 3;
inline constexpr int kErrMsg = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecutionData = 11;
inline constexpr int kManagedAccts = 15;
inline constexpr int kHistoricalData = 17;
inline constexpr int kCurrentTime = 49;
inline constexpr int kTickGeneric = 45;
inline constexpr int kTickString = 46;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kExecutionDataEnd = 55;
inline constexpr int kMarketDataType = 58;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPositionData = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kTickReqParams = 81;
inline constexpr int kPnl = 94;
inline constexpr int kPnlSingle = 95;
}  // namespace in

struct NextValidId {
  OrderId order_id = 0;
};
struct ManagedAccounts {
  std::vector<std::string> accounts;  // empty pieces dropped
};
struct PositionEnd {};
struct OpenOrderEnd {};
struct AccountSummary {
  std::int32_t req_id = 0;
  AccountSummaryRow row;
};
struct AccountSummaryEnd {
  std::int32_t req_id = 0;
};
struct PnlData {
  std::int32_t req_id = 0;
  PnL pnl;
};
struct PnlSingleData {
  std::int32_t req_id = 0;
  PositionPnL pnl;
};
// TWS's clock, in Unix seconds: the answer to a current-time request.
struct CurrentTime {
  std::int64_t unix_seconds = 0;
};
struct ErrorMessage {
  Notice notice;  // id, code, text and reject JSON as TWS sent them
};
struct SymbolSamples {
  std::int32_t req_id = 0;
  std::vector<ContractDescription> descriptions;
};
struct ContractData {
  std::int32_t req_id = 0;
  ContractDetails details;
};
struct ContractDataEnd {
  std::int32_t req_id = 0;
};
struct ExecutionDataEnd {
  std::int32_t req_id = 0;
};
// One market data message (TICK_PRICE, TICK_SIZE, TICK_STRING, TICK_GENERIC, TICK_REQ_PARAMS,
// MARKET_DATA_TYPE) for the request `req_id`.
struct MarketData {
  std::int32_t req_id = 0;
  MarketDataItem item;
};
// The whole answer to a historical data request: at the versions offered there is no
// separate end message, so this one message is the end.
struct HistoricalData {
  std::int32_t req_id = 0;
  std::string start;
  std::string end;
  std::vector<HistoricalBar> bars;
};
struct Other {
  std::int32_t message_id = 0;
};

using Incoming = std::variant<NextValidId, ManagedAccounts, PositionRow, PositionEnd, OpenOrder,
                              OrderStatus, OpenOrderEnd, AccountSummary, AccountSummaryEnd,
                              PnlData, ErrorMessage, SymbolSamples, ContractData,
                              ContractDataEnd, Execution, CommissionReport, ExecutionDataEnd,
                              MarketData, HistoricalData, PnlSingleData, CurrentTime, Other>;

// `fields` is one whole message, its id first.
TwsResult<Incoming> decode_message(std::span<const std::string_view> fields, int server_version);

}  // namespace vellix_core::ibkr::tws
