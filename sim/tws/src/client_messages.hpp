// The client's requests: message ids and names, and one reader per layout. Each reader
// walks every field of its layout for the negotiated version through a FieldReader, so a
// missing, extra or malformed field shows up as a violation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sim/tws/src/fields.hpp"

namespace tws_sim {

namespace in_id {
inline constexpr int req_mkt_data = 1;
inline constexpr int cancel_mkt_data = 2;
inline constexpr int place_order = 3;
inline constexpr int cancel_order = 4;
inline constexpr int req_open_orders = 5;
inline constexpr int req_acct_data = 6;
inline constexpr int req_executions = 7;
inline constexpr int req_ids = 8;
inline constexpr int req_contract_data = 9;
inline constexpr int req_auto_open_orders = 15;
inline constexpr int req_all_open_orders = 16;
inline constexpr int req_managed_accts = 17;
inline constexpr int req_historical_data = 20;
inline constexpr int cancel_historical_data = 25;
inline constexpr int req_current_time = 49;
inline constexpr int req_global_cancel = 58;
inline constexpr int req_market_data_type = 59;
inline constexpr int req_positions = 61;
inline constexpr int req_account_summary = 62;
inline constexpr int cancel_account_summary = 63;
inline constexpr int cancel_positions = 64;
inline constexpr int start_api = 71;
inline constexpr int req_positions_multi = 74;
inline constexpr int cancel_positions_multi = 75;
inline constexpr int req_account_updates_multi = 76;
inline constexpr int cancel_account_updates_multi = 77;
inline constexpr int req_matching_symbols = 81;
inline constexpr int req_pnl = 92;
inline constexpr int cancel_pnl = 93;
inline constexpr int req_pnl_single = 94;
inline constexpr int cancel_pnl_single = 95;
inline constexpr int req_completed_orders = 99;
}  // namespace in_id

// "PLACE_ORDER" for 3 and so on; empty for an id with no known layout.
std::string_view message_name(int id);

struct StartApi {
  long long client_id = 0;
  std::string capabilities;
};

struct AccountSummaryRequest {
  long long request_id = 0;
  std::string group;
  std::string tags;
};

struct PnlRequest {
  long long request_id = 0;
  std::string account;
  std::string model_code;
};

struct CancelOrderRequest {
  long long order_id = 0;
  std::string manual_cancel_time;
};

struct MatchingSymbolsRequest {
  long long request_id = 0;
  std::string pattern;
};

struct ContractDataRequest {
  long long request_id = 0;
  long long con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
};

struct MarketDataRequest {
  long long request_id = 0;
  long long con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string currency;
  bool snapshot = false;
};

struct HistoricalDataRequest {
  long long request_id = 0;
  long long con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string currency;
  std::string end;
  std::string bar_size;
  std::string duration;
  std::string what_to_show;
  long long format_date = 1;
  bool keep_up_to_date = false;
};

struct PlaceOrderRequest {
  long long order_id = 0;
  long long con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string action;
  std::optional<double> quantity;
  std::string order_type;
  std::optional<double> limit_price;
  std::optional<double> aux_price;
  std::string tif;
  std::string account;
  std::string order_ref;
  bool transmit = true;
  long long parent_id = 0;
  bool outside_rth = false;
  std::string oca_group;
  long long oca_type = 0;
  // Absent also when sent as TWS's unset (max double).
  std::optional<double> trail_stop_price;
  std::optional<double> trailing_percent;
  std::optional<double> lmt_price_offset;
};

StartApi read_start_api(FieldReader& r, int version);
// The request id (or order id) of the messages that are only an id after a version field.
long long read_versioned_id(FieldReader& r, std::string_view name);
long long read_req_ids(FieldReader& r);
bool read_req_auto_open_orders(FieldReader& r);
void read_version_only(FieldReader& r);
AccountSummaryRequest read_req_account_summary(FieldReader& r);
PnlRequest read_req_pnl(FieldReader& r);
long long read_unversioned_id(FieldReader& r, std::string_view name);
CancelOrderRequest read_cancel_order(FieldReader& r, int version);
MatchingSymbolsRequest read_req_matching_symbols(FieldReader& r);
ContractDataRequest read_req_contract_data(FieldReader& r, int version);
PlaceOrderRequest read_place_order(FieldReader& r, int version);
MarketDataRequest read_req_mkt_data(FieldReader& r);
long long read_cancel_mkt_data(FieldReader& r);
// No version field (every version spoken is above 124); formatDate 1 or 2, a bar size and a
// duration in TWS's words.
HistoricalDataRequest read_req_historical_data(FieldReader& r);
// The request id of REQ_EXECUTIONS.
// The execution filter as sent.
struct ExecutionsRequest {
  long long request_id = 0;
  long long client_id = 0;
  std::string account;
  std::string time;  // "yyyymmdd-hh:mm:ss" or "yyyymmdd hh:mm:ss", optionally with a zone
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string side;
};
ExecutionsRequest read_req_executions(FieldReader& r);

struct PnlSingleRequest {
  long long request_id = 0;
  std::string account;
  std::string model_code;
  long long con_id = 0;
};
PnlSingleRequest read_req_pnl_single(FieldReader& r);
// Layouts read only for their violations.
void read_req_acct_data(FieldReader& r);
long long read_req_market_data_type(FieldReader& r);
void read_positions_multi(FieldReader& r, bool request);
void read_account_updates_multi(FieldReader& r, bool request);
void read_req_completed_orders(FieldReader& r);

}  // namespace tws_sim
