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
#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/framing.hpp"
#include "sim/tws/src/scenario.hpp"
#include "sim/tws/src/wire_log.hpp"

namespace tws_sim {

// One streaming market data request.
struct Ticker {
  const Contract* contract = nullptr;
  bool delayed = false;
  bool closed = false;
  long long step = 0;
  std::chrono::steady_clock::time_point next;
};

class Session {
 public:
  using Send = std::function<void(const std::string& framed)>;
  using Clock = std::chrono::steady_clock;

  Session(int conn, const Scenario& scenario, Book& book, WireLog& log, Send send);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // received_us: when these bytes arrived (microseconds since the Unix epoch); the log gives
  // each message the arrival of its first byte.
  void receive(std::string_view bytes, std::optional<long long> received_us = std::nullopt);
  // Periodic work (P&L updates, ticks, scripted notices and order pushes); returns when it
  // next wants to be called.
  std::optional<Clock::time_point> tick(Clock::time_point now);

  // The stand-in has decided to close the connection.
  bool closing() const { return closing_; }
  int version() const { return version_; }

 private:
  enum class Stage { prefix, version, api, started };

  // session.cpp: the connection up to each message's dispatch.
  void on_version_offer(const std::string& payload);
  void on_message(const std::string& payload, std::optional<long long> received_us);
  // The scripted answer for a request kind, if any: true when the request is handled by it.
  bool scripted(std::string_view name, long long request_id);
  void send(std::string payload);
  void violation(std::string_view text);

  // session_routes.cpp: the dispatch table, one row per request id with the reader of its
  // layout and the answer to what was read.
  struct Route;
  static const std::vector<Route>& routes();
  void dispatch(int id, std::string_view name, const std::vector<std::string>& fields);
  // PLACE_ORDER as read, and whether its layout read without a violation; fields left over
  // at the end alone do not spoil it.
  struct CheckedOrder {
    PlaceOrderRequest request;
    bool layout_read = false;
  };
  static CheckedOrder read_checked_order(FieldReader& r, int version);

  // The answers, one per request kind that has one; `name` is the request's, for its
  // scripted answer. START_API and the current time are in session.cpp.
  void start_api(std::string_view name, const StartApi& start);
  void answer_current_time(std::string_view name);
  // session_accounts.cpp
  void answer_managed_accounts(std::string_view name);
  void answer_positions(std::string_view name);
  void cancel_positions(std::string_view name);
  void answer_account_summary(std::string_view name, const AccountSummaryRequest& request);
  void cancel_account_summary(std::string_view name, long long request_id);
  void answer_pnl(std::string_view name, const PnlRequest& request);
  void cancel_pnl(std::string_view name, long long request_id);
  void answer_pnl_single(std::string_view name, const PnlSingleRequest& request);
  void cancel_pnl_single(std::string_view name, long long request_id);
  void send_account_summary(const AccountSummaryRequest& request);
  // P&L updates: every request's figures when `all`, else those that changed since sent.
  void send_pnl_updates(Clock::time_point now, bool all);
  std::optional<Clock::time_point> pnl_tick(Clock::time_point now);
  // session_orders.cpp
  void answer_next_valid_id(std::string_view name, long long ids_asked_for);
  void answer_all_open_orders(std::string_view name);
  void answer_own_open_orders(std::string_view name);
  void answer_executions(std::string_view name, const ExecutionsRequest& request);
  void place_order(std::string_view name, const CheckedOrder& order);
  void cancel_order(std::string_view name, const CancelOrderRequest& request);
  void send_open_orders(const std::vector<Order>& orders);
  // OPEN_ORDER and ORDER_STATUS per state, each fill's EXECUTION_DATA and COMMISSION_REPORT,
  // then the moved positions to a subscriber.
  void send_moves(const Placed& moves);
  // Steps the book's quotes and reports what they did to this client's orders; returns when
  // the quotes next step while this client has an order they could move.
  std::optional<Clock::time_point> book_tick(Clock::time_point now);
  // Sends the scenario's order pushes that are due; returns when the next one is.
  std::optional<Clock::time_point> order_push_tick(Clock::time_point now);
  // Sends the scenario's position pushes that are due; returns when the next one is.
  std::optional<Clock::time_point> position_push_tick(Clock::time_point now);
  // session_contracts.cpp
  void answer_matching_symbols(std::string_view name, const MatchingSymbolsRequest& request);
  void answer_contract_data(std::string_view name, const ContractDataRequest& request);
  // session_history.cpp
  void answer_historical_data(std::string_view name, const HistoricalDataRequest& request);
  void cancel_historical_data(std::string_view name, long long request_id);
  // session_market_data.cpp
  void set_market_data_type(std::string_view name, long long type);
  void answer_market_data(std::string_view name, const MarketDataRequest& request);
  void cancel_market_data(std::string_view name, long long request_id);
  // Sends the due ticks and connectivity notices; returns when next something is due.
  std::optional<Clock::time_point> market_data_tick(Clock::time_point now);
  // A notice (connectivity or data farm) and what it does to the ticks.
  void send_notice(int code, std::string_view text);
  void send_ticks(long long request_id, Ticker& ticker);

  int conn_;
  const Scenario& scenario_;
  Book& book_;
  WireLog& log_;
  Send send_;
  FrameReader reader_;
  std::optional<long long> first_byte_us_;  // arrival of the oldest byte still in reader_
  Stage stage_ = Stage::prefix;
  int version_ = 0;
  bool closing_ = false;
  std::optional<long long> client_id_;  // claimed in the book while connected
  bool positions_subscribed_ = false;
  std::set<long long> summary_requests_;
  // P&L requests by id, with the figures last sent.
  struct PnlWatch {
    std::string account;
    std::optional<PnL> sent;
  };
  struct PnlSingleWatch {
    std::string account;
    long long con_id = 0;
    std::optional<PnlSingle> sent;
  };
  std::map<long long, PnlWatch> pnl_requests_;
  std::map<long long, PnlSingleWatch> pnl_single_requests_;
  std::optional<Clock::time_point> next_pnl_;        // the scenario's unconditional repeat
  std::optional<Clock::time_point> next_pnl_check_;  // the next look for changed figures
  // Market data: the type later requests get, the streaming requests by id, whether TWS's
  // link to its servers is down (no ticks), and the connectivity notices still to send.
  long long market_data_type_ = 1;
  std::map<long long, Ticker> tickers_;
  bool link_down_ = false;
  bool farm_down_ = false;  // the market data farm (2103 until 2104)
  std::optional<Clock::time_point> started_at_;
  std::size_t connectivity_sent_ = 0;
  std::size_t faults_seen_ = 0;  // the scenario's faults sent or passed over
  std::size_t order_pushes_done_ = 0;  // scenario order pushes sent or passed over
  std::size_t position_pushes_done_ = 0;
};

}  // namespace tws_sim
