// Throughput of the DXtrade push pipeline (frame -> messages -> events -> AppState::apply)
// beside a bare Boost.JSON parse of the same messages, with heap allocations counted.
//
//   push_pipeline_bench                         # all benchmarks, then the pipeline/parse ratio
//   push_pipeline_bench --write-frames=DIR      # the corpus frames as files (fuzz seeds)
//
// Every benchmark reports bytes/s over the same corpus bytes (the frames as received), so the
// figures compare directly, plus messages/s and allocations per message. "temp_allocs/msg"
// counts the allocations freed again inside the decoding call: memory no record keeps.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/parse.hpp>
#include <boost/json/parser.hpp>

#include "alloc_counting.hpp"
#include "dxtrade/atmosphere.hpp"
#include "dxtrade/push_events.hpp"
#include "platform/json.hpp"
#include "push_corpus.hpp"
#include "broker/state.hpp"


namespace {

using vellix_bench::PushCorpus;
namespace dx = vellix_core::dxtrade::types;

const PushCorpus& corpus() {
  static const PushCorpus c = vellix_bench::make_push_corpus(3000, 42);
  return c;
}

using vellix_bench::Counting;
using vellix_bench::Counts;

void report(benchmark::State& state, const Counts& counts, bool with_temps) {
  const auto passes = static_cast<double>(state.iterations());
  const double messages = passes * static_cast<double>(corpus().messages.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus().frame_bytes));
  state.counters["msgs/s"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
  state.counters["allocs/msg"] = static_cast<double>(counts.allocations) / messages;
  if (with_temps) state.counters["temp_allocs/msg"] = static_cast<double>(counts.frees) / messages;
}

// The corpus must decode completely, or the pipeline figures would time the failure path.
bool corpus_decodes_cleanly(benchmark::State& state) {
  dx::PushFrameDecoder decoder;
  dx::AtmosphereFrame frame;
  std::size_t messages = 0;
  for (const std::string& text : corpus().frames) {
    decoder.decode(text, frame);
    for (const auto& m : frame.messages) {
      if (std::holds_alternative<dx::message::Unknown>(m)) {
        state.SkipWithError(("corpus message decodes as Unknown: " +
                             std::get<dx::message::Unknown>(m).message_type).c_str());
        return false;
      }
    }
    messages += frame.messages.size();
  }
  if (messages != corpus().messages.size()) {
    state.SkipWithError("corpus frames do not yield every message");
    return false;
  }
  return true;
}

// --- Bare JSON parsing of the same messages --------------------------------------------------

void BM_BareParse_BoostJsonParse(benchmark::State& state) {
  Counts counts;
  for (auto _ : state) {
    Counting c(counts);
    for (const std::string& m : corpus().messages) {
      boost::json::value v = boost::json::parse(m);
      benchmark::DoNotOptimize(v);
    }
  }
  report(state, counts, false);
}
BENCHMARK(BM_BareParse_BoostJsonParse);

void BM_BareParse_ReusedParser(benchmark::State& state) {
  boost::json::parser parser;
  Counts counts;
  for (auto _ : state) {
    Counting c(counts);
    for (const std::string& m : corpus().messages) {
      parser.reset();
      parser.write(m);
      boost::json::value v = parser.release();
      benchmark::DoNotOptimize(v);
    }
  }
  report(state, counts, false);
}
BENCHMARK(BM_BareParse_ReusedParser);

// The strict reader alone (duplicate members, ranges, UTF-8 checked): the pipeline's first step.
void BM_StrictJsonReader(benchmark::State& state) {
  vellix_core::platform::JsonReader reader;
  Counts counts;
  for (auto _ : state) {
    Counting c(counts);
    for (const std::string& m : corpus().messages) {
      auto v = reader.read(m);
      benchmark::DoNotOptimize(v);
    }
  }
  report(state, counts, false);
}
BENCHMARK(BM_StrictJsonReader);

// --- The pipeline, stage by stage ------------------------------------------------------------

// Frames to messages; the messages are destroyed outside the counted region, so frees counted
// are temporaries of the decoding.
void BM_FramesToMessages(benchmark::State& state) {
  if (!corpus_decodes_cleanly(state)) return;
  dx::PushFrameDecoder decoder;
  dx::AtmosphereFrame frame;
  Counts counts;
  for (auto _ : state) {
    for (const std::string& text : corpus().frames) {
      frame.messages.clear();
      Counting c(counts);
      decoder.decode(text, frame);
    }
    benchmark::DoNotOptimize(frame);
  }
  report(state, counts, true);
}
BENCHMARK(BM_FramesToMessages);

// The whole push path into a live state: what the consumer of the push thread ends up doing.
void BM_PushPipeline(benchmark::State& state) {
  if (!corpus_decodes_cleanly(state)) return;
  dx::PushFrameDecoder decoder;
  dx::AtmosphereFrame frame;
  vellix_core::state::AppState app;
  Counts counts;
  std::size_t events = 0;
  for (auto _ : state) {
    Counting c(counts);
    for (const std::string& text : corpus().frames) {
      decoder.decode(text, frame);
      for (auto& message : frame.messages) {
        dx::for_each_broker_event(std::move(message), [&](vellix_core::broker::BrokerEvent&& event) {
          ++events;
          app.apply(std::move(event));
        });
      }
    }
  }
  benchmark::DoNotOptimize(app);
  report(state, counts, false);
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PushPipeline);

// The same with parse_atmosphere_frame per frame (a fresh decoder each time) instead of one
// decoder kept by the push thread: what keeping the decoder saves.
void BM_PushPipeline_FreshDecoderPerFrame(benchmark::State& state) {
  if (!corpus_decodes_cleanly(state)) return;
  vellix_core::state::AppState app;
  Counts counts;
  for (auto _ : state) {
    Counting c(counts);
    for (const std::string& text : corpus().frames) {
      dx::AtmosphereFrame frame = dx::parse_atmosphere_frame(text);
      for (auto& message : frame.messages) {
        dx::for_each_broker_event(std::move(message), [&](vellix_core::broker::BrokerEvent&& event) {
          app.apply(std::move(event));
        });
      }
    }
  }
  benchmark::DoNotOptimize(app);
  report(state, counts, false);
}
BENCHMARK(BM_PushPipeline_FreshDecoderPerFrame);

// --- Summary line ------------------------------------------------------------------------------

// Prints the pipeline's throughput as a share of the faster bare parse after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      // With repetitions the median stands for the benchmark.
      if (run.run_type == Run::RT_Iteration) {
        rates_.emplace(run.run_name.function_name, it->second.value);
      } else if (run.aggregate_name == "median") {
        rates_[run.run_name.function_name] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double parse = std::max(rate("BM_BareParse_BoostJsonParse"), rate("BM_BareParse_ReusedParser"));
    const double pipeline = rate("BM_PushPipeline");
    if (parse > 0 && pipeline > 0) {
      std::printf("pipeline %.1f MB/s, bare parse %.1f MB/s: pipeline at %.0f%% of bare parse\n",
                  pipeline / 1e6, parse / 1e6, 100.0 * pipeline / parse);
    }
  }

 private:
  double rate(const std::string& name) const {
    const auto it = rates_.find(name);
    return it == rates_.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> rates_;
};

// Writes every frame of a small corpus to DIR/frame-NNN (the fuzz target's seeds).
int write_frames(const std::string& dir) {
  const PushCorpus small = vellix_bench::make_push_corpus(40, 7);
  for (std::size_t i = 0; i < small.frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03zu", i);
    std::ofstream out(dir + name, std::ios::binary);
    out << small.frames[i];
    if (!out) {
      std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWriteFrames = "--write-frames=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kWriteFrames.size()) == kWriteFrames) {
      return write_frames(std::string(arg.substr(kWriteFrames.size())));
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
