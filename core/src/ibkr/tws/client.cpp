// The TwsApi over a real TWS API connection: requests encoded and sent on the caller's
// thread, answers routed to streams by the connection's reader thread.
#include "ibkr/tws/client.hpp"

#include <thread>

#include <fmt/format.h>

#include "ibkr/tws/connection.hpp"
#include "ibkr/tws/handshake.hpp"
#include "ibkr/tws/requests.hpp"

namespace vellix_core::ibkr::tws {
namespace {

using Clock = std::chrono::steady_clock;

class TwsClient final : public TwsApi {
 public:
  TwsClient(std::shared_ptr<Connection> connection, FrameBuffer received, ConnectOptions options)
      : connection_(std::move(connection)), options_(options) {
    // The lambda captures its own shared pointer and never `this`, so the loop stays valid even if
    // this object goes first. It also takes over the buffer left from opening the connection, so
    // bytes already in it are not lost.
    reader_ = std::thread([connection = connection_, buffer = std::move(received)]() mutable {
      connection->read_loop(std::move(buffer));
    });
  }

  ~TwsClient() override {
    // Closing has to come before the join: it shuts the socket down, which gets the reader out of
    // a blocked read. Without it the join could wait for as long as TWS stays quiet.
    connection_->close(TwsError{TwsError::Cause::closed, "connection closed"});
    // The last reference may be dropped on the reader thread itself, and a thread cannot join
    // itself.
    if (reader_.get_id() == std::this_thread::get_id()) {
      reader_.detach();  // the reader holds the connection itself; it ends on its own
    } else {
      reader_.join();
    }
  }

  int server_version() const override { return connection_->version(); }

  // The router's recorded failure doubles as the connection state: a failed send, the end of the
  // read loop and close() all set it through fail_all.
  bool connected() const override { return !connection_->router().failure(); }

  TwsResult<std::vector<std::string>> managed_accounts() override {
    Router& router = connection_->router();
    // The token is reserved before the stream exists because the release callback must already
    // know which registration to remove.
    const auto token = router.reserve_token();
    auto [stream, sink] = make_stream<std::vector<std::string>>(
        [weak = weak(), token] { if (auto c = weak.lock()) c->router().remove_accounts_waiter(token); });
    if (auto added = router.add_accounts_waiter(token, sink); !added) return added.error();
    if (auto sent = connection_->send(request::managed_accounts()); !sent) return sent.error();
    return wait_one(stream, "the managed accounts request (REQ_MANAGED_ACCTS)");
  }

  TwsResult<Stream<PositionRow>> positions() override {
    Router& router = connection_->router();
    const auto token = router.reserve_token();
    // Releasing the last waiting snapshot and cancelling the subscription are one step with
    // respect to a new request: a cancel sent after the next request would end that one.
    auto [stream, sink] = make_stream<PositionRow>([weak = weak(), token] {
      if (auto c = weak.lock()) {
        std::lock_guard lock(c->request_order_mutex());
        // A cancel goes out only when release_positions returns true, so with two snapshots
        // waiting, releasing the first sends nothing. The send result is dropped because a release
        // has nobody to report to.
        if (c->router().release_positions(token)) (void)c->send(request::cancel_positions());
      }
    });
    // Answers come back in request order: registering and sending stay together.
    std::lock_guard lock(connection_->request_order_mutex());
    // On an early return the lock, declared after the stream, is destroyed first. The stream's
    // release callback takes the same non-recursive mutex, so declaring them the other way round
    // could deadlock here.
    if (auto added = router.add_positions(token, sink); !added) return added.error();
    if (auto sent = connection_->send(request::positions()); !sent) return sent.error();
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(stream);
  }

  TwsResult<Stream<PositionUpdate>> position_updates() override {
    Router& router = connection_->router();
    const auto token = router.reserve_token();
    auto [stream, sink] = make_stream<PositionUpdate>([weak = weak(), token] {
      if (auto c = weak.lock()) {
        std::lock_guard lock(c->request_order_mutex());
        if (c->router().remove_position_subscriber(token)) (void)c->send(request::cancel_positions());
      }
    });
    std::lock_guard lock(connection_->request_order_mutex());
    if (auto added = router.add_position_subscriber(token, sink); !added) return added.error();
    if (auto sent = connection_->send(request::positions()); !sent) return sent.error();
    return std::move(stream);
  }

  TwsResult<Stream<OrderUpdate>> all_open_orders() override {
    // There is no release callback here: letting go of this snapshot early sends TWS nothing.
    auto [stream, sink] = make_stream<OrderUpdate>();
    std::lock_guard lock(connection_->request_order_mutex());
    if (auto added = connection_->router().add_open_orders(sink); !added) return added.error();
    if (auto sent = connection_->send(request::all_open_orders()); !sent) return sent.error();
    return std::move(stream);
  }

  TwsResult<Stream<AccountSummaryRow>> account_summary(const std::string& group,
                                                       const std::vector<std::string>& tags) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::account_summary(id, group, tags);
    // Encoding is checked before anything is registered, so a request that cannot be encoded
    // leaves nothing to undo.
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<AccountSummaryRow>(remover(id, request::cancel_account_summary(id)));
    return start(std::move(stream), id, sink, *bytes);
  }

  // Sends no request; it only registers a listener, which the reader thread feeds as messages
  // arrive.
  TwsResult<Stream<OrderUpdate>> order_updates() override {
    Router& router = connection_->router();
    const auto token = router.reserve_token();
    auto [stream, sink] = make_stream<OrderUpdate>(
        [weak = weak(), token] { if (auto c = weak.lock()) c->router().remove_order_updates(token); });
    if (auto added = router.add_order_updates(token, sink); !added) return added.error();
    return std::move(stream);
  }

  TwsResult<Stream<PnL>> pnl(const std::string& account, const std::string& model_code) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::pnl(id, account, model_code);
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<PnL>(remover(id, request::cancel_pnl(id)));
    return start(std::move(stream), id, sink, *bytes);
  }

  TwsResult<Stream<PositionPnL>> pnl_single(const std::string& account, const std::string& model_code,
                                            std::int32_t con_id) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::pnl_single(id, account, model_code, con_id);
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<PositionPnL>(remover(id, request::cancel_pnl_single(id)));
    return start(std::move(stream), id, sink, *bytes);
  }

  TwsResult<Stream<std::int64_t>> current_times() override {
    Router& router = connection_->router();
    const auto token = router.reserve_token();
    auto [stream, sink] = make_stream<std::int64_t>(
        [weak = weak(), token] { if (auto c = weak.lock()) c->router().remove_current_time_listener(token); });
    if (auto added = router.add_current_time_listener(token, sink); !added) return added.error();
    return std::move(stream);
  }

  TwsResult<void> request_current_time() override { return connection_->send(request::current_time()); }

  // Returns the counter and then adds one: from 7, two calls give 7 and 8. The reader only ever
  // raises it, so with the counter at 9 an announced 8 changes nothing and 12 makes the next id
  // 12.
  OrderId next_order_id() override { return connection_->take_order_id(); }

  TwsResult<Stream<OrderUpdate>> submit_order(OrderId id, const Contract& contract,
                                              const Order& order) override {
    auto bytes = request::place_order(id, contract, order, connection_->version());
    if (!bytes) return bytes.error();
    // The flag asks the router for open-order items as well; cancel_order passes false and goes
    // without them.
    return order_stream(id, *bytes, true);
  }

  TwsResult<Stream<OrderUpdate>> cancel_order(OrderId id, const std::string& manual_cancel_time) override {
    auto bytes = request::cancel_order(id, manual_cancel_time, connection_->version());
    if (!bytes) return bytes.error();
    return order_stream(id, *bytes, false);
  }

  TwsResult<std::vector<ContractDescription>> matching_symbols(const std::string& pattern) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::matching_symbols(id, pattern);
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<std::vector<ContractDescription>>(remover(id));
    auto started = start(std::move(stream), id, sink, *bytes);
    if (!started) return started.error();
    return wait_one(*started, "the symbol search (REQ_MATCHING_SYMBOLS)");
  }

  TwsResult<std::vector<ContractDetails>> contract_details(const Contract& contract) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::contract_details(id, contract, connection_->version());
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<ContractDetails>(remover(id));
    auto started = start(std::move(stream), id, sink, *bytes);
    if (!started) return started.error();
    // One deadline covers the whole list rather than each item: with 10 s allowed and a row
    // arriving after 9 s, 1 s is left for the rest.
    const auto deadline = Clock::now() + options_.request_timeout;
    std::vector<ContractDetails> all;
    while (auto item = started->next_until(deadline)) all.push_back(std::move(*item));
    // A timeout or failure discards the rows gathered so far, so a caller never takes a partial
    // list for a complete one. A clean end with no rows returns an empty list.
    if (started->timed_out()) return no_answer("the contract details request (REQ_CONTRACT_DATA)");
    if (auto failed = started->failure()) return *failed;
    return all;
  }

  TwsResult<std::vector<Execution>> executions(const ExecutionFilter& filter) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::executions(id, filter);
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<Execution>(remover(id));
    auto started = start(std::move(stream), id, sink, *bytes);
    if (!started) return started.error();
    const auto deadline = Clock::now() + options_.request_timeout;
    std::vector<Execution> all;
    while (auto item = started->next_until(deadline)) all.push_back(std::move(*item));
    if (started->timed_out()) return no_answer("the executions request (REQ_EXECUTIONS)");
    if (auto failed = started->failure()) return *failed;
    return all;
  }

  TwsResult<std::vector<HistoricalBar>> historical_bars(const Contract& contract,
                                                        const HistoricalQuery& query) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::historical_data(id, contract, query);
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<std::vector<HistoricalBar>>(remover(id));
    auto started = start(std::move(stream), id, sink, *bytes);
    if (!started) return started.error();
    auto bars = wait_one(*started, "the historical data request (REQ_HISTORICAL_DATA)");
    // TWS keeps working on a request nobody waits for, and it counts against the pacing.
    if (!bars && bars.error().cause == TwsError::Cause::timed_out) {
      (void)connection_->send(request::cancel_historical_data(id));
    }
    return bars;
  }

  TwsResult<Stream<MarketDataItem>> market_data(const Contract& contract) override {
    const std::int32_t id = connection_->new_request_id();
    auto bytes = request::market_data(id, contract);
    if (!bytes) return bytes.error();
    auto [stream, sink] = make_stream<MarketDataItem>(remover(id, request::cancel_market_data(id)));
    return start(std::move(stream), id, sink, *bytes);
  }

  // Success means only that the request was sent; no answer is awaited.
  TwsResult<void> market_data_type(std::int32_t type) override {
    return connection_->send(request::market_data_type(type));
  }

  TwsResult<Stream<Notice>> notices() override {
    Router& router = connection_->router();
    const auto token = router.reserve_token();
    auto [stream, sink] = make_stream<Notice>(
        [weak = weak(), token] { if (auto c = weak.lock()) c->router().remove_notices(token); });
    if (auto added = router.add_notices(token, sink); !added) return added.error();
    return std::move(stream);
  }

 private:
  std::weak_ptr<Connection> weak() const { return connection_; }

  // Drops the registration of request `id` and, for a subscription, sends its `cancel`.
  std::function<void()> remover(std::int32_t id, std::string cancel = {}) const {
    return [weak = weak(), id, cancel = std::move(cancel)] {
      if (auto c = weak.lock()) {
        // The registration goes first and the cancel after it. One-shot requests pass no cancel,
        // so for them this is the whole cleanup.
        c->router().remove_request(id);
        if (!cancel.empty()) (void)c->send(cancel);
      }
    };
  }

  template <typename T>
  TwsResult<Stream<T>> start(Stream<T> stream, std::int32_t id, const StreamSink<T>& sink,
                             const std::string& bytes) {
    // If registering or sending fails, the stream parameter is destroyed on return, and its
    // release callback clears the registration.
    if (auto added = connection_->router().add_request(id, sink); !added) return added.error();
    if (auto sent = connection_->send(bytes); !sent) return sent.error();
    return stream;
  }

  // Shared by submit and cancel, whose streams may both be open for one order id; the token tells
  // them apart on removal. Releasing the stream only stops listening and does not cancel the order
  // at TWS.
  TwsResult<Stream<OrderUpdate>> order_stream(OrderId id, const std::string& bytes, bool with_open_orders) {
    Router& router = connection_->router();
    const auto token = router.reserve_token();
    auto [stream, sink] = make_stream<OrderUpdate>(
        [weak = weak(), id, token] { if (auto c = weak.lock()) c->router().remove_order(id, token); });
    if (auto added = router.add_order(token, id, sink, with_open_orders); !added) return added.error();
    if (auto sent = connection_->send(bytes); !sent) return sent.error();
    return std::move(stream);
  }

  TwsError no_answer(const char* what) const {
    return TwsError{TwsError::Cause::timed_out,
                    fmt::format("TWS did not answer {} within {} ms", what, options_.request_timeout.count())};
  }

  template <typename T>
  TwsResult<T> wait_one(Stream<T>& stream, const char* what) {
    // The clock starts after the request has gone out; the send has its own limit, send_timeout.
    auto item = stream.next_until(Clock::now() + options_.request_timeout);
    if (item) return std::move(*item);
    // An empty item has three possible causes: the deadline passed, the stream failed, or it ended
    // cleanly without an item. The last becomes `unanswered`, so the caller always gets a value or
    // an error.
    if (stream.timed_out()) return no_answer(what);
    if (auto failed = stream.failure()) return *failed;
    return TwsError{TwsError::Cause::unanswered, fmt::format("TWS ended {} without an answer", what)};
  }

  std::shared_ptr<Connection> connection_;
  ConnectOptions options_;
  // Must be joined or detached before it is destroyed, since destroying a joinable std::thread
  // terminates the program.
  std::thread reader_;
};

}  // namespace

TwsResult<std::shared_ptr<TwsApi>> connect(const std::string& address, std::int32_t client_id,
                                           const ConnectOptions& options) {
  auto opened = open_connection(address, client_id, options.connect_timeout);
  if (!opened) return opened.error();
  // The three timeouts part ways here: connect_timeout was spent on opening, send_timeout goes to
  // the connection, and request_timeout stays with the client for its blocking calls.
  auto connection = std::make_shared<Connection>(std::move(opened->socket), opened->server_version,
                                                 opened->next_valid_id, options.send_timeout);
  return std::shared_ptr<TwsApi>(
      std::make_shared<TwsClient>(std::move(connection), std::move(opened->buffer), options));
}

}  // namespace vellix_core::ibkr::tws
