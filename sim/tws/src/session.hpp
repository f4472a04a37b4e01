// One client connection's protocol, free of sockets: bytes in, framed messages out through
// a callback. The handshake, START_API, every request and its answer, and the scripted
// misbehaviour of the scenario.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/tws/src/book.hpp"
#include "sim/tws/src/framing.hpp"
#include "sim/tws/src/scenario.hpp"
#include "sim/tws/src/wire_log.hpp"

namespace tws_sim {

class Session {
 public:
  using Send = std::function<void(const std::string& framed)>;
  using Clock = std::chrono::steady_clock;

  Session(int conn, const Scenario& scenario, Book& book, WireLog& log, Send send);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void receive(std::string_view bytes);
  // Periodic work (P&L updates); returns when it next wants to be called.
  std::optional<Clock::time_point> tick(Clock::time_point now);

  // The stand-in has decided to close the connection.
  bool closing() const { return closing_; }
  int version() const { return version_; }

 private:
  enum class Stage { prefix, version, api, started };

  void on_version_offer(const std::string& payload);
  void on_message(const std::string& payload);
  void dispatch(int id, std::string_view name, const std::vector<std::string>& fields);
  void start_api(const StartApi& start);
  // The scripted answer for a request kind, if any: true when the request is handled by it.
  bool scripted(std::string_view name, long long request_id);

  void send(std::string payload);
  void violation(std::string_view text);
  void answer_positions();
  void answer_open_orders(const std::vector<Order>& orders);
  void answer_account_summary(const AccountSummaryRequest& request);
  void answer_pnl(long long request_id, const std::string& account);
  void answer_matching_symbols(const MatchingSymbolsRequest& request);
  void answer_contract_data(const ContractDataRequest& request);
  void place_order(const PlaceOrderRequest& request);
  void cancel_order(const CancelOrderRequest& request);

  int conn_;
  const Scenario& scenario_;
  Book& book_;
  WireLog& log_;
  Send send_;
  FrameReader reader_;
  Stage stage_ = Stage::prefix;
  int version_ = 0;
  bool closing_ = false;
  std::optional<long long> client_id_;  // claimed in the book while connected
  bool positions_subscribed_ = false;
  std::set<long long> summary_requests_;
  std::map<long long, std::string> pnl_requests_;
  std::optional<Clock::time_point> next_pnl_;
};

}  // namespace tws_sim
