// Decoding throughput of the TWS messages the snapshots and streams live on (OPEN_ORDER,
// ORDER_STATUS, POSITION_DATA, ACCOUNT_SUMMARY, CONTRACT_DATA) beside a bare split of the
// same bytes into fields, with heap allocations per message.
//
//   tws_decode_bench            # the table, then one summary line per message
//
// "allocs/msg" counts every allocation made while splitting and decoding one message (the
// decoded record's own strings included; the field list is reused, as the reader does).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_counting.hpp"
#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/messages.hpp"
#include "tws_corpus.hpp"
#include "tws_message_bench.hpp"

namespace {

namespace tws = vellix_core::ibkr::tws;
constexpr int kVersion = 176;

using Sample = vellix_bench::TwsSample;
using vellix_bench::bare_split;
using vellix_bench::payload_of;

const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = {
      {"OPEN_ORDER", payload_of(tws_corpus::open_order(kVersion))},
      {"ORDER_STATUS", payload_of(tws_corpus::order_status())},
      {"POSITION_DATA", payload_of(tws_corpus::position())},
      {"ACCOUNT_SUMMARY", payload_of(tws_corpus::account_summary("1000000001"))},
      {"CONTRACT_DATA", payload_of(tws_corpus::contract_data(kVersion, "1000000001"))},
  };
  return all;
}

using vellix_bench::report_messages;

void decode(benchmark::State& state, const Sample& sample) {
  std::vector<std::string_view> fields;
  {
    (void)tws::split_fields(sample.payload, fields);
    auto check = tws::decode_message(fields, kVersion);
    if (!check || std::holds_alternative<tws::Other>(*check)) {
      state.SkipWithError(check ? "decoded as an unknown message" : check.error().text().c_str());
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
  }

 private:
  std::map<std::string, std::pair<double, double>> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& sample : samples()) {
    benchmark::RegisterBenchmark((std::string("split/") + sample.name).c_str(), bare_split, sample);
    benchmark::RegisterBenchmark((std::string("decode/") + sample.name).c_str(), decode, sample);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
