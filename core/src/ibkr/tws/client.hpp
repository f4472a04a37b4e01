// TwsApi: what the IBKR adapter may ask of a TWS / IB Gateway connection; connect() opens the
// real one over the TWS API socket protocol.
//
//   auto client = tws::connect("127.0.0.1:4002", 2001);   // TwsResult<std::shared_ptr<TwsApi>>
//   if (!client) fail(client.error().text());
//   auto accounts = (*client)->managed_accounts();
//
// One reader thread per connection decodes every incoming message and routes it by request id
// or order id to its stream. A TWS error for a request fails that request's stream (or call);
// notices never break a stream (see Notice). The connection closes when the last holder of
// the client lets go: every blocked read then ends. A peer that closes the connection fails
// every open stream at once.
//
// Every call is safe from any thread. Blocking calls wait at most `request_timeout` (see
// ConnectOptions) for TWS's answer and fail with a TwsError (cause timed_out) saying so.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ibkr/tws/market_data.hpp"
#include "ibkr/tws/records.hpp"
#include "ibkr/tws/stream.hpp"
#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws {

class TwsApi {
 public:
  virtual ~TwsApi() = default;

  // The version negotiated in the handshake.
  virtual int server_version() const = 0;

  // False once the connection has ended, closed by either side or broken; it never comes back.
  virtual bool connected() const = 0;

  // The account ids of the login (REQ_MANAGED_ACCTS), in TWS's order, empty pieces dropped.
  virtual TwsResult<std::vector<std::string>> managed_accounts() = 0;

  // Every position of every account of the login; the stream ends at TWS's end marker.
  // Releasing the stream cancels the subscription.
  virtual TwsResult<Stream<PositionRow>> positions() = 0;

  // The positions subscription: the rows of every positions answer (this stream's own first,
  // then those of later snapshots), each answer's end, and each change TWS pushes between
  // answers; never ends by itself. Sends REQ_POSITIONS; releasing the last subscriber while no
  // snapshot waits cancels the subscription.
  virtual TwsResult<Stream<PositionUpdate>> position_updates() = 0;

  // Open orders of every client and account: OpenOrder, OrderStatus and Notice items; ends at
  // TWS's end marker.
  virtual TwsResult<Stream<OrderUpdate>> all_open_orders() = 0;

  // Summary rows for `group` ("All") and the tags; ends at TWS's end marker.
  virtual TwsResult<Stream<AccountSummaryRow>> account_summary(
      const std::string& group, const std::vector<std::string>& tags) = 0;

  // Every order-related message for this client from now on (open orders, statuses,
  // executions, commission reports, order notices); never ends by itself.
  virtual TwsResult<Stream<OrderUpdate>> order_updates() = 0;

  // P&L updates for the account; never ends by itself.
  virtual TwsResult<Stream<PnL>> pnl(const std::string& account, const std::string& model_code) = 0;

  // Daily P&L updates for one position (REQ_PNL_SINGLE) by contract id; never ends by itself.
  // TWS sends nothing for a contract the account does not hold.
  virtual TwsResult<Stream<PositionPnL>> pnl_single(const std::string& account, const std::string& model_code,
                                                    std::int32_t con_id) = 0;

  // Every answer to a current-time request from now on (TWS's clock, Unix seconds).
  virtual TwsResult<Stream<std::int64_t>> current_times() = 0;
  // Asks TWS for its clock (REQ_CURRENT_TIME); the answer goes to the current_times streams.
  virtual TwsResult<void> request_current_time() = 0;

  // The fills of the day that pass the filter (REQ_EXECUTIONS), up to TWS's end marker. TWS
  // shows a client its own fills only; client id 0 sees every client's.
  virtual TwsResult<std::vector<Execution>> executions(const ExecutionFilter& filter) = 0;

  // A fresh order id: TWS's next valid id from the handshake, counted up atomically.
  virtual OrderId next_order_id() = 0;

  // Sends the order. The stream carries that order's OpenOrder, OrderStatus and Notice items;
  // a TWS error for the order id (103 duplicate id, 200 no security definition, 201 rejected)
  // fails it.
  virtual TwsResult<Stream<OrderUpdate>> submit_order(OrderId id, const Contract& contract,
                                                      const Order& order) = 0;

  // Asks TWS to cancel the order. The stream carries that order's OrderStatus and Notice items
  // (202 "Order Canceled" is a notice); any other TWS error for the id (10147 not found, 161
  // not cancellable) fails it.
  virtual TwsResult<Stream<OrderUpdate>> cancel_order(OrderId id,
                                                      const std::string& manual_cancel_time) = 0;

  virtual TwsResult<std::vector<ContractDescription>> matching_symbols(const std::string& pattern) = 0;

  // Every contract details answer up to TWS's end marker; TWS's 200 for no match is an error.
  virtual TwsResult<std::vector<ContractDetails>> contract_details(const Contract& contract) = 0;

  // The contract's bars as `query` asks (REQ_HISTORICAL_DATA), answered once. A TWS error for
  // the request fails it: 162 (no data, or a pacing violation), 200 no such contract. One
  // not answered within the request timeout is cancelled (CANCEL_HISTORICAL_DATA).
  virtual TwsResult<std::vector<HistoricalBar>> historical_bars(const Contract& contract,
                                                                const HistoricalQuery& query) = 0;

  // Connection-level notices (id -1: farm status, 1100/1101/1102) from now on.
  virtual TwsResult<Stream<Notice>> notices() = 0;

  // Streaming market data for the contract (REQ_MKT_DATA with the default ticks): its ticks,
  // tick parameters, market data type and notices (10167 delayed data shown, 10090 part of
  // the data not subscribed). A TWS error for the request fails the stream: 200 no such
  // contract, 354 or 10089 no live subscription, 10168 no delayed data either. Never ends by
  // itself; releasing the stream cancels the request (CANCEL_MKT_DATA).
  virtual TwsResult<Stream<MarketDataItem>> market_data(const Contract& contract) = 0;

  // The type of data that later market data requests get (see market_data_types): with
  // delayed, a request TWS has no live subscription for gets delayed data; live data, where
  // there is a subscription, still comes live.
  virtual TwsResult<void> market_data_type(std::int32_t type) = 0;
};

struct ConnectOptions {
  // Bounds the TCP connect and the handshake together.
  std::chrono::milliseconds connect_timeout{10'000};
  // Bounds each blocking call's wait for its answer.
  std::chrono::milliseconds request_timeout{10'000};
  // Bounds each send; one that TWS does not take in within it ends the connection.
  std::chrono::milliseconds send_timeout{10'000};
};

// Connects to "host:port", negotiates the server version, starts the API with `client_id` and
// waits for TWS's first next-valid-id. A refused connection fails as refused, in the operating
// system's words ("Connection refused"); a peer that closes or resets the connection before
// the handshake is done (TWS does so for a client id in use) fails as reset.
TwsResult<std::shared_ptr<TwsApi>> connect(const std::string& address, std::int32_t client_id,
                                           const ConnectOptions& options = {});

}  // namespace vellix_core::ibkr::tws
