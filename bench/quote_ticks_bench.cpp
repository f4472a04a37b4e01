// Market data speed: decoding each tick message beside a bare split of the same bytes into
// fields, with heap allocations per tick, and then how many ticks per second one quote
// subscription carries from TWS's bytes through the client's routing, the quote feed and
// the event channel into an AppState.
//
//   quote_ticks_bench            # the table, one summary line per message, the pipeline line
//
// "allocs/msg" counts every allocation made while splitting and decoding one message (and,
// for "quote/", turning it into its quote update); the field list is reused, as the reader
// does. The pipeline runs the client's reader side on one thread (split, decode, route) and
// the consumer on another (receive, apply), as a session does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "alloc_counting.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/quote_ticks.hpp"
#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/messages.hpp"
#include "ibkr/tws/router.hpp"
#include "broker/state.hpp"
#include "tws_corpus.hpp"
#include "tws_message_bench.hpp"

namespace {

namespace tws = vellix_core::ibkr::tws;
constexpr int kVersion = 176;
const std::string kReqId = std::to_string(tws::kFirstRequestId);

using Sample = vellix_bench::TwsSample;
using vellix_bench::bare_split;
using vellix_bench::payload_of;

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = {
      {"TICK_PRICE", payload_of(tws_corpus::tick_price(kReqId, "1", "189.49", "300"))},
      {"TICK_SIZE", payload_of(tws_corpus::tick_size(kReqId, "8", "1234567"))},
      {"TICK_STRING", payload_of(tws_corpus::tick_string(kReqId, "45", "1710511200"))},
      {"MARKET_DATA_TYPE", payload_of(tws_corpus::market_data_type(kReqId, "3"))},
      {"TICK_REQ_PARAMS", payload_of(tws_corpus::tick_req_params(kReqId))},
  };
  return all;
}

using vellix_bench::report_messages;

void decode(benchmark::State& state, const Sample& sample) {
  std::vector<std::string_view> fields;
  {
    (void)tws::split_fields(sample.payload, fields);
    auto check = tws::decode_message(fields, kVersion);
    if (!check || !std::holds_alternative<tws::MarketData>(*check)) {
      state.SkipWithError(check ? "not decoded as market data" : check.error().text().c_str());
      return;
    }
  }
  vellix_bench::Counts counts;
  for (auto _ : state) {
    vellix_bench::Counting c(counts);
    (void)tws::split_fields(sample.payload, fields);
    auto message = tws::decode_message(fields, kVersion);
    benchmark::DoNotOptimize(message);
  }
  report_messages(state, counts.allocations);
}

// Decoding and the quote update the tick means: everything a tick costs before the channel.
void quote(benchmark::State& state, const Sample& sample) {
  std::vector<std::string_view> fields;
  vellix_core::ibkr::QuoteTicks ticks("AAPL");
  vellix_bench::Counts counts;
  for (auto _ : state) {
    vellix_bench::Counting c(counts);
    (void)tws::split_fields(sample.payload, fields);
    auto message = tws::decode_message(fields, kVersion);
    auto update = ticks.quote_from(std::get<tws::MarketData>(*message).item);
    benchmark::DoNotOptimize(update);
  }
  report_messages(state, counts.allocations);
}

// After the table: decoding as a share of the bare split, per message.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type != Run::RT_Iteration && run.aggregate_name != "median") continue;
      const auto rate = run.counters.find("msgs/s");
      const auto allocs = run.counters.find("allocs/msg");
      if (rate == run.counters.end()) continue;
      figures_[run.run_name.function_name] = {rate->second.value, allocs->second.value};
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& sample : samples()) {
      const auto split = figures_.find(std::string("split/") + sample.name);
      const auto full = figures_.find(std::string("decode/") + sample.name);
      if (split == figures_.end() || full == figures_.end()) continue;
      std::printf("%-16s decode %6.2f M msgs/s, bare split %6.2f M msgs/s: decode at %3.0f%% of split, %.0f allocs/msg\n",
                  sample.name, full->second.first / 1e6, split->second.first / 1e6,
                  100.0 * full->second.first / split->second.first, full->second.second);
    }
    if (const auto q = figures_.find("quote/TICK_PRICE"); q != figures_.end()) {
      std::printf("%-16s decode and quote update %6.2f M ticks/s, %.0f allocs/tick\n", "TICK_PRICE",
                  q->second.first / 1e6, q->second.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> figures_;
};

// A TWS whose one market data request is fed by the benchmark through the client's router.
class RoutedTws final : public tws::TwsApi {
 public:
  tws::Router router;

  int server_version() const override { return kVersion; }
  bool connected() const override { return true; }
  tws::TwsResult<tws::Stream<tws::MarketDataItem>> market_data(const tws::Contract&) override {
    auto [stream, sink] = tws::make_stream<tws::MarketDataItem>();
    sink.push(tws::MarketDataTypeChange{1});  // TWS's first word: live data
    if (auto added = router.add_request(tws::kFirstRequestId, sink); !added) return added.error();
    return std::move(stream);
  }
  tws::TwsResult<void> market_data_type(std::int32_t) override { return {}; }

  // Nothing else is asked of it here.
  tws::TwsResult<std::vector<std::string>> managed_accounts() override { return none(); }
  tws::TwsResult<tws::Stream<tws::PositionRow>> positions() override { return none(); }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> all_open_orders() override { return none(); }
  tws::TwsResult<tws::Stream<tws::AccountSummaryRow>> account_summary(const std::string&,
                                                                      const std::vector<std::string>&) override {
    return none();
  }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> order_updates() override { return none(); }
  tws::TwsResult<tws::Stream<tws::PnL>> pnl(const std::string&, const std::string&) override { return none(); }
  tws::OrderId next_order_id() override { return 1; }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> submit_order(tws::OrderId, const tws::Contract&,
                                                             const tws::Order&) override {
    return none();
  }
  tws::TwsResult<tws::Stream<tws::OrderUpdate>> cancel_order(tws::OrderId, const std::string&) override {
    return none();
  }
  tws::TwsResult<std::vector<tws::ContractDescription>> matching_symbols(const std::string&) override {
    return none();
  }
  tws::TwsResult<std::vector<tws::ContractDetails>> contract_details(const tws::Contract&) override { return none(); }
  tws::TwsResult<std::vector<tws::Execution>> executions(const tws::ExecutionFilter&) override { return none(); }
  tws::TwsResult<std::vector<tws::HistoricalBar>> historical_bars(const tws::Contract&,
                                                                  const tws::HistoricalQuery&) override {
    return none();
  }
  tws::TwsResult<tws::Stream<tws::Notice>> notices() override { return none(); }
  tws::TwsResult<tws::Stream<tws::PositionUpdate>> position_updates() override { return none(); }
  tws::TwsResult<tws::Stream<tws::PositionPnL>> pnl_single(const std::string&, const std::string&,
                                                           std::int32_t) override {
    return none();
  }
  tws::TwsResult<tws::Stream<std::int64_t>> current_times() override { return none(); }
  tws::TwsResult<void> request_current_time() override { return none(); }

 private:
  static tws::TwsError none() { return tws::TwsError{tws::TwsError::Cause::io, "not in this benchmark"}; }
};

// One subscription, `count` price ticks (bid, ask, last in turn) from bytes to AppState.
void pipeline(std::size_t count) {
  auto tws_side = std::make_shared<RoutedTws>();
  auto handle = std::make_shared<vellix_core::ibkr::IbkrHandle>(tws_side, "DU111",
                                                                std::make_shared<std::atomic<bool>>(false));
  if (auto subscribed = handle->subscribe_quotes({"AAPL"}); !subscribed) {
    std::printf("pipeline: %s\n", subscribed.error().display().c_str());
    return;
  }
  auto [tx, rx] = vellix_core::make_channel<vellix_core::broker::BrokerEvent>();
  handle->quotes()->attach(tx);

  const std::vector<std::string> payloads = {payload_of(tws_corpus::tick_price(kReqId, "1", "189.49", "300")),
                                             payload_of(tws_corpus::tick_price(kReqId, "2", "189.51", "200")),
                                             payload_of(tws_corpus::tick_price(kReqId, "4", "189.5", "10"))};
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<std::string_view> fields;
    for (std::size_t i = 0; i < count; ++i) {
      (void)tws::split_fields(payloads[i % payloads.size()], fields);
      auto message = tws::decode_message(fields, kVersion);
      (void)tws_side->router.dispatch(std::move(*message));
    }
  });
  vellix_core::state::AppState state;
  vellix_core::broker::BrokerEvent event;
  std::size_t applied = 0;
  const auto deadline = start + std::chrono::seconds(120);
  while (applied < count && rx.recv_until(deadline, event) == vellix_core::RecvStatus::Ok) {
    state.apply(std::move(event));
    ++applied;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  reader.join();
  handle->disconnect();
  std::printf("one subscription, bytes to AppState: %zu ticks in %.3f s = %.2f M ticks/s (last %.2f)\n", applied,
              seconds, static_cast<double>(applied) / seconds / 1e6, state.quotes["AAPL"].last.value_or(0));
}

}  // namespace

int main(int argc, char** argv) {
  for (const auto& sample : samples()) {
    benchmark::RegisterBenchmark((std::string("split/") + sample.name).c_str(), bare_split, sample);
    benchmark::RegisterBenchmark((std::string("decode/") + sample.name).c_str(), decode, sample);
  }
  benchmark::RegisterBenchmark("quote/TICK_PRICE", quote, samples().front());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  pipeline(1'000'000);
  return 0;
}
