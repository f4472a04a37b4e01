// Payloads of the messages the stand-in sends, each laid out as the negotiated server
// version requires.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/tws/src/records.hpp"
#include "sim/tws/src/tick_script.hpp"

namespace tws_sim {

namespace out_id {
inline constexpr int tick_price = 1;
inline constexpr int tick_size = 2;
inline constexpr int order_status = 3;
inline constexpr int err_msg = 4;
inline constexpr int open_order = 5;
inline constexpr int next_valid_id = 9;
inline constexpr int contract_data = 10;
inline constexpr int execution_data = 11;
inline constexpr int managed_accts = 15;
inline constexpr int historical_data = 17;
inline constexpr int tick_string = 46;
inline constexpr int current_time = 49;
inline constexpr int contract_data_end = 52;
inline constexpr int open_order_end = 53;
inline constexpr int execution_data_end = 55;
inline constexpr int market_data_type = 58;
inline constexpr int commission_report = 59;
inline constexpr int position_data = 61;
inline constexpr int position_end = 62;
inline constexpr int account_summary = 63;
inline constexpr int account_summary_end = 64;
inline constexpr int symbol_samples = 79;
inline constexpr int tick_req_params = 81;
inline constexpr int pnl = 94;
inline constexpr int pnl_single = 95;
}  // namespace out_id

// The handshake answer: server version and connection time.
std::string handshake_reply(int version, std::string_view connection_time);

std::string next_valid_id(long long order_id);
std::string managed_accounts(const std::vector<std::string>& accounts);
std::string error_message(int version, long long request_id, int code, std::string_view text);
std::string position_data(const Position& position);
std::string position_end();
std::string order_status(int version, const Order& order);
std::string open_order(int version, const Order& order);
std::string open_order_end();
std::string account_summary(long long request_id, std::string_view account, const SummaryRow& row);
std::string account_summary_end(long long request_id);
// One bar of HISTORICAL_DATA: its date as text (Unix seconds, or "yyyymmdd  HH:mm:ss").
struct HistoryBar {
  std::string date;
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;
  double wap = 0;
  long long count = 0;
};
// The whole answer at the versions spoken (below 196 no HISTORICAL_DATA_END follows).
std::string historical_data(long long request_id, std::string_view start, std::string_view end,
                            const std::vector<HistoryBar>& bars);
std::string pnl(int version, long long request_id, const PnL& pnl);
std::string pnl_single(int version, long long request_id, const PnlSingle& pnl);
// request_id -1: a fill reported as it happens.
std::string execution_data(int version, long long request_id, const Execution& execution);
std::string execution_data_end(long long request_id);
// No commission is charged; the realized P&L of a fill that opened is unset.
std::string commission_report(const Execution& execution);
std::string symbol_samples(int version, long long request_id, const std::vector<Contract>& matches);
std::string contract_data(int version, long long request_id, const Contract& contract);
std::string contract_data_end(long long request_id);
std::string current_time(long long unix_seconds);
// TICK_PRICE, TICK_SIZE or TICK_STRING as the tick's kind says.
std::string tick_message(long long request_id, const Tick& tick);
std::string tick_req_params(long long request_id, double min_tick);
std::string market_data_type(long long request_id, int type);

}  // namespace tws_sim
