// Payloads of the messages the stand-in sends, each laid out as the negotiated server
// version requires.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/tws/src/records.hpp"

namespace tws_sim {

namespace out_id {
inline constexpr int order_status = 3;
inline constexpr int err_msg = 4;
inline constexpr int open_order = 5;
inline constexpr int next_valid_id = 9;
inline constexpr int contract_data = 10;
inline constexpr int managed_accts = 15;
inline constexpr int current_time = 49;
inline constexpr int contract_data_end = 52;
inline constexpr int open_order_end = 53;
inline constexpr int position_data = 61;
inline constexpr int position_end = 62;
inline constexpr int account_summary = 63;
inline constexpr int account_summary_end = 64;
inline constexpr int symbol_samples = 79;
inline constexpr int pnl = 94;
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
std::string pnl(int version, long long request_id, const PnL& pnl);
std::string symbol_samples(int version, long long request_id, const std::vector<Contract>& matches);
std::string contract_data(int version, long long request_id, const Contract& contract);
std::string contract_data_end(long long request_id);
std::string current_time(long long unix_seconds);

}  // namespace tws_sim
