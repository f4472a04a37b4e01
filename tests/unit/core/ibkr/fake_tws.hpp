// A scripted TwsApi for the adapter's tests, and builders of TWS records.
//
//   auto script = std::make_shared<TwsScript>();
//   script->positions.items = {position_row("DU111", 756, "AAPL", 10, 150)};
//   auto session = ibkr::connect(config, opener_for(script), fast_timing());
//   script->pnl_sink()->push(tws::PnL{...});   // long-lived streams are fed by the test
//
// The test keeps the script, the adapter keeps the client: once the adapter lets go of the
// client, its long-lived streams fail as a closed connection would.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/connect_tws.hpp"
#include "ibkr/timing.hpp"
#include "ibkr/tws/client.hpp"

namespace vellix_test {

namespace tws = vellix_core::ibkr::tws;

// How one request is answered: its items, then an end, a failure, or silence.
template <typename T>
struct Answer {
  enum class End { Finish, Fail, Open };
  std::vector<T> items;
  End end = End::Finish;
  tws::TwsError failure{};
  // The request itself fails.
  std::optional<tws::TwsError> refuse;
};

struct Submitted {
  tws::OrderId id = 0;
  tws::Contract contract;
  tws::Order order;
};

struct TwsScript {
  std::mutex mutex;  // guards everything below while adapter threads run
  int server_version = 176;
  std::vector<std::string> managed_accounts{"DU111"};
  std::optional<tws::TwsError> managed_refused;
  Answer<tws::PositionRow> positions;
  Answer<tws::OrderUpdate> open_orders;
  Answer<tws::AccountSummaryRow> summary;
  std::optional<tws::TwsError> order_updates_refused;
  std::optional<tws::TwsError> pnl_refused;
  Answer<tws::OrderUpdate> submit;
  Answer<tws::OrderUpdate> cancel;
  // Answers for the next submits and cancels in turn, before `submit` and `cancel` apply.
  std::deque<Answer<tws::OrderUpdate>> submit_answers;
  std::deque<Answer<tws::OrderUpdate>> cancel_answers;
  std::optional<tws::TwsError> submit_refused;
  std::optional<tws::TwsError> cancel_refused;
  std::vector<tws::ContractDescription> symbols;
  std::optional<tws::TwsError> symbols_refused;
  std::vector<tws::ContractDetails> details;
  std::optional<tws::TwsError> details_refused;
  std::vector<tws::Execution> executions;
  std::vector<tws::ExecutionFilter> execution_filters;
  std::vector<tws::HistoricalBar> bars;
  std::optional<tws::TwsError> bars_refused;
  std::vector<std::pair<tws::Contract, tws::HistoricalQuery>> bar_requests;
  tws::OrderId next_id = 100;
  std::optional<tws::TwsError> market_data_refused;

  // What the adapter asked.
  int positions_requests = 0;
  std::string summary_group;
  std::vector<std::string> summary_tags;
  std::string pnl_account;
  std::string pnl_model_code;
  std::vector<Submitted> submitted;
  std::vector<std::pair<tws::OrderId, std::string>> cancels;
  std::vector<std::string> symbol_patterns;
  std::vector<tws::Contract> detail_requests;
  // Every market data request, answered in turn by `market_data_answers` (then left open
  // and silent), and every market data type asked for.
  std::vector<tws::Contract> market_data;
  std::deque<Answer<tws::MarketDataItem>> market_data_answers;
  std::vector<std::int32_t> market_data_types;
  // Every P&L account asked for, and every market data symbol and P&L account whose request
  // the adapter cancelled, in turn.
  std::vector<std::string> pnl_requests;
  std::vector<std::string> market_data_cancels;
  std::vector<std::string> pnl_cancels;

  // The positions subscription: refused, or its producer side once opened (the test pushes).
  std::optional<tws::TwsError> position_updates_refused;
  std::optional<tws::StreamSink<tws::PositionUpdate>> position_updates;
  int position_subscriptions = 0;
  // Per-position P&L requests (account, conId), their producer sides and their cancels.
  std::vector<std::pair<std::string, std::int32_t>> pnl_single_requests;
  std::map<std::int32_t, tws::StreamSink<tws::PositionPnL>> pnl_single;
  std::vector<std::string> pnl_single_cancels;
  // The heartbeat: requests counted, answered at once while `answer_current_time` holds.
  int current_time_requests = 0;
  bool answer_current_time = true;
  std::vector<tws::StreamSink<std::int64_t>> current_time_listeners;

  // The producer sides of the two long-lived streams once connect has opened them.
  std::optional<tws::StreamSink<tws::OrderUpdate>> order_updates;
  std::optional<tws::StreamSink<tws::PnL>> pnl;
  // Streams answered with End::Open stay open as long as the script lives.
  std::vector<std::shared_ptr<void>> kept_open;
  // Set by lose_connection(): every client of the script reports the connection ended.
  bool connection_lost = false;

  // TWS went away: the long-lived streams fail and later requests are refused, as on a real
  // connection that the peer closed.
  void lose_connection() {
    std::lock_guard lock(mutex);
    connection_lost = true;
    const tws::TwsError reset{tws::TwsError::Cause::reset, "connection reset by peer"};
    if (order_updates) order_updates->fail(reset);
    if (pnl) pnl->fail(reset);
    if (position_updates) position_updates->fail(reset);
    for (const auto& listener : current_time_listeners) listener.fail(reset);
  }
};

class FakeTws final : public tws::TwsApi {
 public:
  explicit FakeTws(std::shared_ptr<TwsScript> script) : script_(std::move(script)) {}
  ~FakeTws() override {
    std::lock_guard lock(script_->mutex);
    const tws::TwsError closed{tws::TwsError::Cause::closed, "connection closed"};
    if (script_->order_updates) script_->order_updates->fail(closed);
    if (script_->pnl) script_->pnl->fail(closed);
    if (script_->position_updates) script_->position_updates->fail(closed);
    for (const auto& listener : script_->current_time_listeners) listener.fail(closed);
  }

  int server_version() const override { return script_->server_version; }
  bool connected() const override {
    std::lock_guard lock(script_->mutex);
    return !script_->connection_lost;
  }

  tws::TwsResult<std::vector<std::string>> managed_accounts() override {
    std::lock_guard lock(script_->mutex);
    if (script_->managed_refused) return *script_->managed_refused;
    return script_->managed_accounts;
  }
  tws::TwsResult<tws::Stream<tws::PositionRow>> positions() override {
    std::lock_guard lock(script_->mutex);
    ++script_->positions_requests;
    return answer(script_->positions);
  }
  tws::TwsResult<tws::Stream<tws::PositionUpdate>> position_updates() override {
    std::lock_guard lock(script_->mutex);
    if (script_->position_updates_refused) return *script_->position_updates_refused;
    ++script_->position_subscriptions;
    auto [stream, sink] = tws::make_stream<tws::PositionUpdate>();
    script_->position_updates = sink;
    return std::move(stream);
  }
  tws::TwsResult<tws::Stream<tws::PositionPnL>> pnl_single(const std::string& account, const std::string&,
                                                           std::int32_t con_id) override {
    std::lock_guard lock(script_->mutex);
    script_->pnl_single_requests.emplace_back(account, con_id);
    auto [stream, sink] = tws::make_stream<tws::PositionPnL>(
        cancel_recorder(&TwsScript::pnl_single_cancels, account + ":" + std::to_string(con_id)));
    script_->pnl_single.insert_or_assign(con_id, sink);
    return std::move(stream);
  }
  tws::TwsResult<tws::Stream<std::int64_t>> current_times() override {
    std::lock_guard lock(script_->mutex);
    auto [stream, sink] = tws::make_stream<std::int64_t>();
    script_->current_time_listeners.push_back(sink);
    return std::move(stream);
  }
  tws::TwsResult<void> request_current_time() override {
    std::lock_guard lock(script_->mutex);
    ++script_->current_time_requests;
    if (script_->answer_current_time) {
      for (const auto& listener : script_->current_time_listeners) listener.push(1'700'000'000);
    }
    return {};
  }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> all_open_orders() override {
    std::lock_guard lock(script_->mutex);
    return answer(script_->open_orders);
  }
  tws::TwsResult<tws::Stream<tws::AccountSummaryRow>> account_summary(
      const std::string& group, const std::vector<std::string>& tags) override {
    std::lock_guard lock(script_->mutex);
    script_->summary_group = group;
    script_->summary_tags = tags;
    return answer(script_->summary);
  }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> order_updates() override {
    std::lock_guard lock(script_->mutex);
    if (script_->order_updates_refused) return *script_->order_updates_refused;
    auto [stream, sink] = tws::make_stream<tws::OrderUpdate>();
    script_->order_updates = sink;
    return std::move(stream);
  }
  tws::TwsResult<tws::Stream<tws::PnL>> pnl(const std::string& account,
                                            const std::string& model_code) override {
    std::lock_guard lock(script_->mutex);
    if (script_->pnl_refused) return *script_->pnl_refused;
    script_->pnl_account = account;
    script_->pnl_model_code = model_code;
    script_->pnl_requests.push_back(account);
    auto [stream, sink] = tws::make_stream<tws::PnL>(cancel_recorder(&TwsScript::pnl_cancels, account));
    script_->pnl = sink;
    return std::move(stream);
  }
  tws::OrderId next_order_id() override {
    std::lock_guard lock(script_->mutex);
    return script_->next_id++;
  }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> submit_order(tws::OrderId id,
                                                             const tws::Contract& contract,
                                                             const tws::Order& order) override {
    std::lock_guard lock(script_->mutex);
    if (script_->submit_refused) return *script_->submit_refused;
    script_->submitted.push_back({id, contract, order});
    return answer(next_of(script_->submit_answers, script_->submit));
  }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> cancel_order(
      tws::OrderId id, const std::string& manual_cancel_time) override {
    std::lock_guard lock(script_->mutex);
    if (script_->cancel_refused) return *script_->cancel_refused;
    script_->cancels.emplace_back(id, manual_cancel_time);
    return answer(next_of(script_->cancel_answers, script_->cancel));
  }
  tws::TwsResult<std::vector<tws::ContractDescription>> matching_symbols(
      const std::string& pattern) override {
    std::lock_guard lock(script_->mutex);
    script_->symbol_patterns.push_back(pattern);
    if (script_->symbols_refused) return *script_->symbols_refused;
    return script_->symbols;
  }
  tws::TwsResult<std::vector<tws::ContractDetails>> contract_details(
      const tws::Contract& contract) override {
    std::lock_guard lock(script_->mutex);
    script_->detail_requests.push_back(contract);
    if (script_->details_refused) return *script_->details_refused;
    return script_->details;
  }
  tws::TwsResult<std::vector<tws::Execution>> executions(const tws::ExecutionFilter& filter) override {
    std::lock_guard lock(script_->mutex);
    script_->execution_filters.push_back(filter);
    return script_->executions;
  }
  tws::TwsResult<std::vector<tws::HistoricalBar>> historical_bars(
      const tws::Contract& contract, const tws::HistoricalQuery& query) override {
    std::lock_guard lock(script_->mutex);
    script_->bar_requests.emplace_back(contract, query);
    if (script_->bars_refused) return *script_->bars_refused;
    return script_->bars;
  }
  tws::TwsResult<tws::Stream<tws::MarketDataItem>> market_data(const tws::Contract& contract) override {
    std::lock_guard lock(script_->mutex);
    if (script_->market_data_refused) return *script_->market_data_refused;
    script_->market_data.push_back(contract);
    Answer<tws::MarketDataItem> how;
    how.end = Answer<tws::MarketDataItem>::End::Open;
    if (!script_->market_data_answers.empty()) {
      how = std::move(script_->market_data_answers.front());
      script_->market_data_answers.pop_front();
    }
    return answer(how, cancel_recorder(&TwsScript::market_data_cancels, contract.symbol));
  }
  tws::TwsResult<void> market_data_type(std::int32_t type) override {
    std::lock_guard lock(script_->mutex);
    script_->market_data_types.push_back(type);
    return {};
  }
  tws::TwsResult<tws::Stream<tws::Notice>> notices() override {
    auto [stream, sink] = tws::make_stream<tws::Notice>();
    return std::move(stream);
  }

 private:
  static Answer<tws::OrderUpdate> next_of(std::deque<Answer<tws::OrderUpdate>>& queued,
                                          const Answer<tws::OrderUpdate>& otherwise) {
    if (queued.empty()) return otherwise;
    auto next = std::move(queued.front());
    queued.pop_front();
    return next;
  }
  // Notes `what` in the script's list when the adapter cancels the stream.
  std::function<void()> cancel_recorder(std::vector<std::string> TwsScript::*list, std::string what) const {
    return [weak = std::weak_ptr<TwsScript>(script_), list, what = std::move(what)] {
      if (auto script = weak.lock()) {
        std::lock_guard lock(script->mutex);
        ((*script).*list).push_back(what);
      }
    };
  }
  // Caller holds the script's lock.
  template <typename T>
  tws::TwsResult<tws::Stream<T>> answer(const Answer<T>& how, std::function<void()> on_cancel = nullptr) {
    if (script_->connection_lost) return tws::TwsError{tws::TwsError::Cause::reset, "connection reset by peer"};
    if (how.refuse) return *how.refuse;
    auto [stream, sink] = tws::make_stream<T>(std::move(on_cancel));
    for (const auto& item : how.items) sink.push(item);
    switch (how.end) {
      case Answer<T>::End::Finish: sink.finish(); break;
      case Answer<T>::End::Fail: sink.fail(how.failure); break;
      case Answer<T>::End::Open:
        script_->kept_open.push_back(std::make_shared<tws::StreamSink<T>>(sink));
        break;
    }
    return std::move(stream);
  }

  std::shared_ptr<TwsScript> script_;
};

// Records every address and client id it is asked for; opens FakeTws clients on the script,
// or fails with `refusal` when one is set.
struct FakeOpener {
  std::shared_ptr<TwsScript> script = std::make_shared<TwsScript>();
  std::optional<tws::TwsError> refusal;
  std::shared_ptr<std::vector<std::pair<std::string, std::int32_t>>> calls =
      std::make_shared<std::vector<std::pair<std::string, std::int32_t>>>();
  // Every client opened, to see whether the adapter still holds it.
  std::shared_ptr<std::vector<std::weak_ptr<tws::TwsApi>>> clients =
      std::make_shared<std::vector<std::weak_ptr<tws::TwsApi>>>();

  vellix_core::ibkr::ClientOpener opener() const {
    return [script = script, refusal = refusal, calls = calls, clients = clients](
               const std::string& address,
               std::int32_t client_id) -> tws::TwsResult<std::shared_ptr<tws::TwsApi>> {
      calls->emplace_back(address, client_id);
      if (refusal) return *refusal;
      std::shared_ptr<tws::TwsApi> client = std::make_shared<FakeTws>(script);
      clients->push_back(client);
      return client;
    };
  }
  // True once the last client opened has been let go by everyone.
  bool last_client_released() const { return !clients->empty() && clients->back().expired(); }
};

// Waits short enough for tests to run in moments, long enough for a loaded machine.
inline vellix_core::ibkr::Timing fast_timing() {
  using std::chrono::milliseconds;
  vellix_core::ibkr::Timing timing;
  timing.poll_period = milliseconds{40};
  timing.poll_slice = milliseconds{10};
  timing.order_idle = milliseconds{5};
  timing.snapshot_bound = milliseconds{200};
  timing.cancel_bound = milliseconds{200};
  timing.place_wait = milliseconds{200};
  timing.quote_first_answer = milliseconds{200};
  return timing;
}

// A configuration that selects IBKR with its default gateway and client id.
inline vellix_core::config::Config ibkr_config() {
  vellix_core::config::Config config;
  config.broker.broker_type = vellix_core::config::BrokerType::ibkr;
  config.broker.base_url = "http://unused";
  return config;
}

// --- TWS record builders -------------------------------------------------------------------

inline tws::Contract contract(std::int32_t con_id, std::string symbol, std::string sec_type = "STK") {
  tws::Contract c;
  c.con_id = con_id;
  c.symbol = std::move(symbol);
  c.sec_type = std::move(sec_type);
  c.currency = "USD";
  return c;
}

inline tws::PositionRow position_row(std::string account, std::int32_t con_id, std::string symbol,
                                     double position, double avg_cost) {
  return tws::PositionRow{std::move(account), contract(con_id, std::move(symbol)), position, avg_cost};
}

inline tws::OpenOrder open_order(tws::OrderId id, std::string symbol, std::string action,
                                 double quantity, std::string type = "LMT",
                                 std::optional<double> limit = 10.0, std::string tif = "DAY",
                                 std::string account = "DU111", std::string state = "Submitted") {
  tws::OpenOrder open;
  open.order_id = id;
  open.contract = contract(1000 + id, std::move(symbol));
  open.order.order_id = id;
  open.order.action = std::move(action);
  open.order.total_quantity = quantity;
  open.order.order_type = std::move(type);
  open.order.lmt_price = limit;
  open.order.tif = std::move(tif);
  open.order.account = std::move(account);
  open.state.status = std::move(state);
  return open;
}

inline tws::OrderStatus order_status(tws::OrderId id, std::string status, double filled = 0,
                                     double remaining = 0, double avg_fill_price = 0) {
  tws::OrderStatus s;
  s.order_id = id;
  s.status = std::move(status);
  s.filled = filled;
  s.remaining = remaining;
  s.avg_fill_price = avg_fill_price;
  return s;
}

inline tws::AccountSummaryRow summary_row(std::string account, std::string tag, std::string value,
                                          std::string currency = "USD") {
  return tws::AccountSummaryRow{std::move(account), std::move(tag), std::move(value),
                                std::move(currency)};
}

}  // namespace vellix_test
