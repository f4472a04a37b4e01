// What the TWS message benchmarks share: one sample message, its payload, the rate and
// allocation counters, and the bare field split each decoder is set beside.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "alloc_counting.hpp"
#include "ibkr/tws/framing.hpp"
#include "tws_corpus.hpp"

namespace vellix_bench {

struct TwsSample {
  const char* name;
  std::string payload;  // one message without its length prefix
};

inline std::string payload_of(const tws_corpus::Fields& fields) { return tws_corpus::frame(fields).substr(4); }

// Messages per second and allocations per message.
inline void report_messages(benchmark::State& state, std::size_t allocations) {
  const auto messages = static_cast<double>(state.iterations());
  state.counters["msgs/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["allocs/msg"] = static_cast<double>(allocations) / messages;
}

// Splitting the payload into fields and nothing more: the floor a decoder is measured against.
inline void bare_split(benchmark::State& state, const TwsSample& sample) {
  std::vector<std::string_view> fields;
  Counts counts;
  for (auto _ : state) {
    bool ok = false;
    {
      Counting c(counts);
      ok = vellix_core::ibkr::tws::split_fields(sample.payload, fields);
    }
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(fields.data());
  }
  report_messages(state, counts.allocations);
}

}  // namespace vellix_bench
