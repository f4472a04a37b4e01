#include "ibkr/tws/router.hpp"

#include <algorithm>

#include "ibkr/tws/notice_codes.hpp"

namespace vellix_core::ibkr::tws {
namespace {

// Works on any container whose entries have a token, and has no effect when the token is already
// gone, so a stream that has ended can still be removed.
template <typename Entries>
void erase_token(Entries& entries, std::uint64_t token) {
  std::erase_if(entries, [&](const auto& e) { return e.token == token; });
}

enum class Then { keep, drop };

// Hands the sink registered for `req_id` to `deliver` when it is a stream of T; `then` says
// whether the registration outlives this message (its end marker drops it, whatever its kind).
template <typename T, typename Deliver>
void to_request(std::map<std::int32_t, Router::RequestSink>& requests, std::int32_t req_id, Then then,
                Deliver&& deliver) {
  const auto it = requests.find(req_id);
  if (it == requests.end()) return;
  // get_if yields null when the request is of another kind, so a mismatched message is not
  // delivered to it.
  if (const auto* sink = std::get_if<StreamSink<T>>(&it->second)) deliver(*sink);
  if (then == Then::drop) requests.erase(it);
}

}  // namespace

Router::Token Router::reserve_token() {
  std::lock_guard lock(mutex_);
  // Starts at 1 and rises by one per call, which keeps the tokens of all the registration lists
  // distinct.
  return next_token_++;
}

TwsResult<void> Router::add_request(std::int32_t req_id, RequestSink sink) {
  std::lock_guard lock(mutex_);
  // Checked under the same lock as the insert: a sink either gets in before fail_all() and is
  // failed by it, or is refused here with the stored error. The other add_ methods follow the same
  // pattern.
  if (failure_) return *failure_;
  // A second add under the same id replaces the first sink, which is neither finished nor failed
  // here, so each live request needs an id of its own.
  requests_.insert_or_assign(req_id, std::move(sink));
  return {};
}

void Router::remove_request(std::int32_t req_id) {
  std::lock_guard lock(mutex_);
  requests_.erase(req_id);
}

TwsResult<void> Router::add_order(Token token, OrderId id, StreamSink<OrderUpdate> sink, bool with_open_orders) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  // One order id can hold several streams, such as a submit and a later cancel of the same order;
  // the token tells them apart.
  orders_[id].push_back(OrderEntry{token, std::move(sink), with_open_orders});
  return {};
}

void Router::remove_order(OrderId id, Token token) {
  std::lock_guard lock(mutex_);
  const auto it = orders_.find(id);
  if (it == orders_.end()) return;
  erase_token(it->second, token);
  // route_error() counts an id found in orders_ as delivered, so an empty list left behind would
  // swallow that order's errors instead of letting them reach the notice listeners.
  if (it->second.empty()) orders_.erase(it);
}

TwsResult<void> Router::add_positions(Token token, StreamSink<PositionRow> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  positions_.push_back({token, std::move(sink)});
  return {};
}

bool Router::positions_wanted() const {
  return !position_subscribers_.empty() ||
         std::any_of(positions_.begin(), positions_.end(), [](const auto& e) { return e.sink.open(); });
}

bool Router::release_positions(Token /*token*/) {
  std::lock_guard lock(mutex_);
  if (positions_wanted()) return false;
  // Nobody waits any more and the subscription is about to be cancelled: no answer still
  // on its way needs a place to land.
  positions_.clear();
  return true;
}

TwsResult<void> Router::add_position_subscriber(Token token, StreamSink<PositionUpdate> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  position_subscribers_.push_back({token, std::move(sink)});
  // A place in the line for the answer to the subscriber's own request, which nobody else
  // waits for: its rows reach the subscriber alone.
  auto [answer, place] = make_stream<PositionRow>();
  answer.cancel();
  positions_.push_back({token, std::move(place)});
  return {};
}

bool Router::remove_position_subscriber(Token token) {
  std::lock_guard lock(mutex_);
  erase_token(position_subscribers_, token);
  if (positions_wanted()) return false;
  positions_.clear();
  return true;
}

TwsResult<void> Router::add_current_time_listener(Token token, StreamSink<std::int64_t> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  current_time_listeners_.push_back({token, std::move(sink)});
  return {};
}

void Router::remove_current_time_listener(Token token) {
  std::lock_guard lock(mutex_);
  erase_token(current_time_listeners_, token);
}

TwsResult<void> Router::add_open_orders(StreamSink<OrderUpdate> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  open_orders_.push_back(std::move(sink));
  return {};
}

TwsResult<void> Router::add_order_updates(Token token, StreamSink<OrderUpdate> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  order_updates_.push_back({token, std::move(sink)});
  return {};
}

void Router::remove_order_updates(Token token) {
  std::lock_guard lock(mutex_);
  erase_token(order_updates_, token);
}

TwsResult<void> Router::add_notices(Token token, StreamSink<Notice> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  notices_.push_back({token, std::move(sink)});
  return {};
}

void Router::remove_notices(Token token) {
  std::lock_guard lock(mutex_);
  erase_token(notices_, token);
}

TwsResult<void> Router::add_accounts_waiter(Token token, StreamSink<std::vector<std::string>> sink) {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  accounts_waiters_.push_back({token, std::move(sink)});
  return {};
}

void Router::remove_accounts_waiter(Token token) {
  std::lock_guard lock(mutex_);
  erase_token(accounts_waiters_, token);
}

// Takes no lock: this and the other private helpers run inside dispatch(), which already holds the
// mutex.
void Router::to_order_streams(OrderId id, const OrderUpdate& update, bool is_open_order) {
  const auto it = orders_.find(id);
  if (it == orders_.end()) return;
  for (const auto& e : it->second) {
    if (!is_open_order || e.with_open_orders) e.sink.push(update);
  }
}

void Router::to_order_updates(const OrderUpdate& update) {
  for (const auto& e : order_updates_) e.sink.push(update);
}

void Router::to_notices(const Notice& notice) {
  for (const auto& e : notices_) e.sink.push(notice);
}

void Router::to_position_subscribers(const PositionUpdate& update) {
  for (const auto& e : position_subscribers_) e.sink.push(update);
}

void Router::route_error(const Notice& notice) {
  // The id's range decides what it names: 42 is an order, 1'000'000'000 and up a request. Zero and
  // negative ids are neither and go to the notice listeners.
  const bool is_request = notice.id >= kFirstRequestId;
  const bool is_order = notice.id > 0 && !is_request;
  const bool is_notice = notice.id == -1 || is_notice_code(notice.code);
  bool delivered = false;
  if (is_order) {
    const OrderUpdate update = notice;
    if (const auto it = orders_.find(notice.id); it != orders_.end()) {
      for (const auto& e : it->second) {
        if (is_notice) {
          e.sink.push(update);
        } else {
          e.sink.fail(TwsError::from_tws(notice.code, notice.text));
        }
      }
      // An error ends the streams of this order, so they are dropped once failed; a notice leaves
      // them registered for what follows.
      if (!is_notice) orders_.erase(it);
      delivered = true;
    }
    // The order-update streams get the message as a Notice even when it is an error that failed
    // the order's own streams. Having one such stream counts as delivery, which keeps the message
    // from the notice listeners.
    if (!order_updates_.empty()) {
      to_order_updates(update);
      delivered = true;
    }
  } else if (is_request && !is_notice) {
    if (const auto it = requests_.find(notice.id); it != requests_.end()) {
      std::visit([&](const auto& sink) { sink.fail(TwsError::from_tws(notice.code, notice.text)); },
                 it->second);
      requests_.erase(it);
      delivered = true;
    }
  } else if (is_request) {
    // A market data request's notices (delayed data shown, part of the ticks missing) say
    // what the data is; they belong with it.
    to_request<MarketDataItem>(requests_, notice.id, Then::keep, [&](const auto& sink) {
      sink.push(notice);
      delivered = true;
    });
  }
  if (!delivered) to_notices(notice);
}

std::optional<OrderId> Router::dispatch(Incoming message) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::nullopt;
  std::optional<OrderId> next_id;
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, NextValidId>) {
          next_id = m.order_id;
        } else if constexpr (std::is_same_v<M, ManagedAccounts>) {
          for (const auto& e : accounts_waiters_) {
            e.sink.push(m.accounts);
            e.sink.finish();
          }
          accounts_waiters_.clear();
        } else if constexpr (std::is_same_v<M, PositionRow>) {
          // A row while no answer is under way is a change TWS pushed on its own.
          const bool listed = !positions_.empty();
          to_position_subscribers(
              {listed ? PositionUpdate::Kind::listed : PositionUpdate::Kind::changed, m});
          if (listed) positions_.front().sink.push(std::move(m));
        } else if constexpr (std::is_same_v<M, PositionEnd>) {
          if (!positions_.empty()) {
            positions_.front().sink.finish();
            positions_.pop_front();
            to_position_subscribers({PositionUpdate::Kind::list_end, {}});
          }
        } else if constexpr (std::is_same_v<M, OpenOrder> || std::is_same_v<M, OrderStatus>) {
          const OrderId id = m.order_id;
          const OrderUpdate update = std::move(m);
          to_order_streams(id, update, std::is_same_v<M, OpenOrder>);
          to_order_updates(update);
          if (!open_orders_.empty()) open_orders_.front().push(update);
        } else if constexpr (std::is_same_v<M, OpenOrderEnd>) {
          if (!open_orders_.empty()) {
            open_orders_.front().finish();
            open_orders_.pop_front();
          }
        } else if constexpr (std::is_same_v<M, Execution>) {
          if (m.req_id != -1 && requests_.count(m.req_id)) {
            to_request<Execution>(requests_, m.req_id, Then::keep, [&](const auto& s) { s.push(std::move(m)); });
          } else {
            to_order_updates(OrderUpdate(std::move(m)));
          }
        } else if constexpr (std::is_same_v<M, ExecutionDataEnd>) {
          to_request<Execution>(requests_, m.req_id, Then::drop, [](const auto& s) { s.finish(); });
        } else if constexpr (std::is_same_v<M, CommissionReport>) {
          to_order_updates(OrderUpdate(std::move(m)));
        } else if constexpr (std::is_same_v<M, AccountSummary>) {
          to_request<AccountSummaryRow>(requests_, m.req_id, Then::keep,
                                        [&](const auto& s) { s.push(std::move(m.row)); });
        } else if constexpr (std::is_same_v<M, AccountSummaryEnd>) {
          to_request<AccountSummaryRow>(requests_, m.req_id, Then::drop, [](const auto& s) { s.finish(); });
        } else if constexpr (std::is_same_v<M, PnlData>) {
          to_request<PnL>(requests_, m.req_id, Then::keep, [&](const auto& s) { s.push(m.pnl); });
        } else if constexpr (std::is_same_v<M, PnlSingleData>) {
          to_request<PositionPnL>(requests_, m.req_id, Then::keep, [&](const auto& s) { s.push(m.pnl); });
        } else if constexpr (std::is_same_v<M, CurrentTime>) {
          for (const auto& e : current_time_listeners_) e.sink.push(m.unix_seconds);
        } else if constexpr (std::is_same_v<M, SymbolSamples>) {
          to_request<std::vector<ContractDescription>>(requests_, m.req_id, Then::drop, [&](const auto& s) {
            s.push(std::move(m.descriptions));
            s.finish();
          });
        } else if constexpr (std::is_same_v<M, ContractData>) {
          to_request<ContractDetails>(requests_, m.req_id, Then::keep,
                                      [&](const auto& s) { s.push(std::move(m.details)); });
        } else if constexpr (std::is_same_v<M, ContractDataEnd>) {
          to_request<ContractDetails>(requests_, m.req_id, Then::drop, [](const auto& s) { s.finish(); });
        } else if constexpr (std::is_same_v<M, MarketData>) {
          // Ticks for a request nobody holds (cancelled, or never made) have nowhere to go.
          to_request<MarketDataItem>(requests_, m.req_id, Then::keep,
                                     [&](const auto& s) { s.push(std::move(m.item)); });
        } else if constexpr (std::is_same_v<M, HistoricalData>) {
          to_request<std::vector<HistoricalBar>>(requests_, m.req_id, Then::drop, [&](const auto& s) {
            s.push(std::move(m.bars));
            s.finish();
          });
        } else if constexpr (std::is_same_v<M, ErrorMessage>) {
          route_error(m.notice);
        }
        // Messages this client does not use: nothing waits for them.
      },
      message);
  return next_id;
}

void Router::fail_all(const TwsError& error) {
  std::lock_guard lock(mutex_);
  if (failure_) return;
  failure_ = error;
  for (const auto& [id, sink] : requests_) std::visit([&](const auto& s) { s.fail(error); }, sink);
  for (const auto& [id, entries] : orders_) {
    for (const auto& e : entries) e.sink.fail(error);
  }
  for (const auto& e : positions_) e.sink.fail(error);
  for (const auto& e : position_subscribers_) e.sink.fail(error);
  for (const auto& e : current_time_listeners_) e.sink.fail(error);
  for (const auto& s : open_orders_) s.fail(error);
  for (const auto& e : order_updates_) e.sink.fail(error);
  for (const auto& e : notices_) e.sink.fail(error);
  for (const auto& e : accounts_waiters_) e.sink.fail(error);
  requests_.clear();
  orders_.clear();
  positions_.clear();
  position_subscribers_.clear();
  current_time_listeners_.clear();
  open_orders_.clear();
  order_updates_.clear();
  notices_.clear();
  accounts_waiters_.clear();
}

std::optional<TwsError> Router::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace vellix_core::ibkr::tws
