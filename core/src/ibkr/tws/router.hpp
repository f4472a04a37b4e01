// Router: where each decoded TWS message goes. The reader thread dispatches; callers
// register the stream sinks their requests feed.
//
// - Request-id keyed: account summary, P&L, symbol search, contract details, market data,
//   historical bars, the executions asked for (those TWS pushes as orders fill carry no
//   request id).
// - Order-id keyed: the streams of submit_order and cancel_order.
// - In request order: positions and all-open-orders snapshots. TWS answers each request in
//   turn, ending it with an end marker, so each answer goes to the oldest snapshot still
//   waiting for its end; a snapshot released early keeps its place so the answers that
//   follow still line up.
// - Positions subscribers: every row and answer end above, marked as such, and the rows TWS
//   pushes while no answer is under way (a fill moved the position).
// - Everyone: the order-update streams, the notice listeners, the managed-accounts waiters,
//   the current-time listeners.
//
// ERR_MSG: a notice code or id -1 is a Notice (to the order streams of its id, the order-
// update streams, the market data stream of its id, else the notice listeners); any other
// code fails the request or order streams of its id with TWS's code and text; one nobody
// waits for goes to the listeners.
// Once failed (connection lost), every registration fails with the same error.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ibkr/tws/messages.hpp"
#include "ibkr/tws/stream.hpp"

namespace vellix_core::ibkr::tws {

// Request ids start far above any order id TWS hands out, so an ERR_MSG's id tells a
// request from an order even after the request is gone.
inline constexpr std::int32_t kFirstRequestId = 1'000'000'000;

class Router {
 public:
  using Token = std::uint64_t;
  using RequestSink = std::variant<StreamSink<AccountSummaryRow>, StreamSink<PnL>,
                                   StreamSink<std::vector<ContractDescription>>,
                                   StreamSink<ContractDetails>, StreamSink<MarketDataItem>,
                                   StreamSink<std::vector<HistoricalBar>>, StreamSink<PositionPnL>,
                                   StreamSink<Execution>>;

  // A token for a registration to come, so a stream's cancel callback can name it before
  // the registration exists.
  Token reserve_token();

  TwsResult<void> add_request(std::int32_t req_id, RequestSink sink);
  void remove_request(std::int32_t req_id);

  // `with_open_orders`: OPEN_ORDER items too (a submit), not only statuses (a cancel).
  TwsResult<void> add_order(Token token, OrderId id, StreamSink<OrderUpdate> sink, bool with_open_orders);
  void remove_order(OrderId id, Token token);

  TwsResult<void> add_positions(Token token, StreamSink<PositionRow> sink);
  // True when no positions stream is left waiting: the subscription may be cancelled.
  bool release_positions(Token token);
  TwsResult<void> add_open_orders(StreamSink<OrderUpdate> sink);
  // A subscriber whose own positions request is sent next: its answer takes a place in the
  // line of snapshots, so that the answers after it still line up.
  TwsResult<void> add_position_subscriber(Token token, StreamSink<PositionUpdate> sink);
  // True when neither a subscriber nor a waiting snapshot is left: the subscription may be
  // cancelled.
  bool remove_position_subscriber(Token token);
  TwsResult<void> add_current_time_listener(Token token, StreamSink<std::int64_t> sink);
  void remove_current_time_listener(Token token);

  TwsResult<void> add_order_updates(Token token, StreamSink<OrderUpdate> sink);
  void remove_order_updates(Token token);
  TwsResult<void> add_notices(Token token, StreamSink<Notice> sink);
  void remove_notices(Token token);
  TwsResult<void> add_accounts_waiter(Token token, StreamSink<std::vector<std::string>> sink);
  void remove_accounts_waiter(Token token);

  // Routes one message; a NEXT_VALID_ID is returned for the caller to apply.
  std::optional<OrderId> dispatch(Incoming message);

  // Fails every registered stream with `error` and refuses registrations from now on;
  // only the first call counts.
  void fail_all(const TwsError& error);
  std::optional<TwsError> failure() const;

 private:
  template <typename T>
  struct Entry {
    Token token;
    StreamSink<T> sink;
  };
  struct OrderEntry {
    Token token;
    StreamSink<OrderUpdate> sink;
    bool with_open_orders;
  };

  void route_error(const Notice& notice);
  void to_order_streams(OrderId id, const OrderUpdate& update, bool is_open_order);
  void to_order_updates(const OrderUpdate& update);
  void to_notices(const Notice& notice);
  void to_position_subscribers(const PositionUpdate& update);
  bool positions_wanted() const;

  mutable std::mutex mutex_;
  Token next_token_ = 1;
  std::optional<TwsError> failure_;
  std::map<std::int32_t, RequestSink> requests_;
  std::map<OrderId, std::vector<OrderEntry>> orders_;
  std::deque<Entry<PositionRow>> positions_;
  std::vector<Entry<PositionUpdate>> position_subscribers_;
  std::vector<Entry<std::int64_t>> current_time_listeners_;
  std::deque<StreamSink<OrderUpdate>> open_orders_;
  std::vector<Entry<OrderUpdate>> order_updates_;
  std::vector<Entry<Notice>> notices_;
  std::vector<Entry<std::vector<std::string>>> accounts_waiters_;
};

}  // namespace vellix_core::ibkr::tws
