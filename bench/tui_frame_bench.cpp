// One frame of vellix-tui at 200x60 for a busy account: 20 watched symbols, each quoted, with
// 50 positions and 50 working orders on them. Before every frame five quotes move, as ticks
// would, so no frame is a copy of the last one.
//
//   tui_frame_bench                     # both cases; p50/p99/max per frame in microseconds
//
//   FrameToGrid      state -> view model -> layout into a grid: what every frame costs
//   FrameWithChartToGrid  the same with the chart of the focused symbol beside the watchlist,
//                    a full day of its candles (backfilled bars, then live ticks) behind it
//   FrameToTerminal  the same, then the changed cells through ncurses to a pseudo-terminal
//                    (a thread reads and drops what the terminal would display); chart:0
//                    without the chart, chart:1 with it
//
// Google Benchmark reports the mean; the percentiles come from timing every frame, by the wall
// clock (p50_us, p99_us, max_us) and by the thread's own CPU clock (cpu_p50_us, cpu_p99_us),
// which leaves out the time other processes held the core on a busy machine.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/controller.hpp"
#include "broker/broker_event.hpp"
#include "render/renderer.hpp"
#include "state/screen_state.hpp"
#include "view/glyphs.hpp"
#include "view/grid.hpp"
#include "view/layout.hpp"
#include "view/view_model.hpp"

namespace {

namespace event = vellix_core::broker::event;
using namespace vellix_tui;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 200;
constexpr int kHeight = 60;
constexpr int kSymbols = 20;
constexpr int kPositions = 50;
constexpr int kOrders = 50;
constexpr int kTicksPerFrame = 5;

std::string symbol(int i) { return fmt::format("SYM{:02}", i % kSymbols); }

double price(int i, int tick) { return 50.0 + 7.5 * i + 0.01 * (tick % 97); }

vellix_core::types::PriceQuote quote(int i, int tick) {
  vellix_core::types::PriceQuote q;
  q.symbol = symbol(i);
  q.bid = price(i, tick);
  q.ask = price(i, tick) + 0.02;
  q.last = price(i, tick) + 0.01;
  return q;
}

// The busy account, freshly connected, every watched symbol quoted.
ScreenState busy_screen(Clock::time_point now) {
  vellix_core::state::AppState app;
  vellix_core::types::Account account;
  account.id = "9120001";
  account.account_code = "PAPER-9120001";
  account.paper = true;
  app.apply(event::Accounts{{account}, account});

  vellix_core::types::AccountMetrics metrics;
  metrics.equity = 1048123.37;
  metrics.cashWithoutLoan = 741130.02;
  metrics.availableFunds = 784211.15;
  metrics.openPl = -4953.5;
  metrics.initialMargin = 263912.22;
  app.apply(event::AccountMetrics{metrics, "9120001"});

  std::vector<vellix_core::types::Instrument> instruments;
  for (int i = 0; i < kSymbols; ++i) {
    vellix_core::types::Instrument instrument;
    instrument.symbol = symbol(i);
    instrument.precision = 2;
    instruments.push_back(instrument);
  }
  app.apply(event::Instruments{std::move(instruments)});

  // Several lots a symbol, as a platform that keeps each opening apart reports them.
  std::vector<vellix_core::types::Position> positions;
  for (int i = 0; i < kPositions; ++i) {
    vellix_core::types::Position p;
    p.symbol = symbol(i);
    p.quantity = (i % 3 == 0 ? -1 : 1) * (10.0 + i);
    p.costBasis = price(i, 0) - 1.25 + 0.5 * (i % 5);
    positions.push_back(p);
  }
  app.apply(event::Positions{"9120001", std::move(positions)});

  std::vector<vellix_core::types::Order> orders;
  for (int i = 0; i < kOrders; ++i) {
    vellix_core::types::Order o;
    o.orderId = std::to_string(7740001 + i);
    o.instrument = symbol(i);
    o.side = i % 2 == 0 ? "BUY" : "SELL";
    o.type = "LIMIT";
    o.quantity = 5.0 + i;
    o.filledQuantity = static_cast<double>(i % 4);
    o.limitPrice = price(i, 0) + (i % 2 == 0 ? -2.0 : 2.0);
    o.status = "WORKING";
    orders.push_back(o);
  }
  app.apply(event::Orders{"9120001", std::move(orders)});

  std::vector<std::string> watchlist;
  for (int i = 0; i < kSymbols; ++i) watchlist.push_back(symbol(i));
  ScreenState state("dxtrade", std::move(app), std::move(watchlist), now);
  const auto wall = std::chrono::system_clock::now();
  for (int i = 0; i < kSymbols; ++i) state.apply(event::PriceUpdate{quote(i, 0)}, now, wall);
  for (int i = 0; i < 12; ++i) state.log(LogLevel::info, fmt::format("Order 77400{:02}: BUY SYM{:02} LIMIT WORKING", i, i), wall);
  return state;
}

Clock::duration thread_cpu_now() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Per-frame times, summarised as counters beside the mean.
class FrameTimes {
 public:
  // Starts timing one frame.
  void start() {
    wall_start_ = Clock::now();
    cpu_start_ = thread_cpu_now();
  }
  void stop() {
    wall_.push_back(micros(Clock::now() - wall_start_));
    cpu_.push_back(micros(thread_cpu_now() - cpu_start_));
  }
  void report(benchmark::State& state) {
    if (wall_.empty()) return;
    std::sort(wall_.begin(), wall_.end());
    std::sort(cpu_.begin(), cpu_.end());
    state.counters["p50_us"] = at(wall_, 0.50);
    state.counters["p99_us"] = at(wall_, 0.99);
    state.counters["max_us"] = wall_.back();
    state.counters["cpu_p50_us"] = at(cpu_, 0.50);
    state.counters["cpu_p99_us"] = at(cpu_, 0.99);
  }

 private:
  static double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }
  static double at(const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
  }

  Clock::time_point wall_start_;
  Clock::duration cpu_start_{};
  std::vector<double> wall_;
  std::vector<double> cpu_;
};

// The frame the screen loop builds: view model, then layout into a fresh grid.
Grid build_frame(const ScreenState& screen, const Controller& controller, const ViewOptions& options,
                 Clock::time_point now) {
  Grid grid(kWidth, kHeight);
  draw_screen(build_view(screen, controller.keyboard(), options, now), grid, utf8_glyphs());
  return grid;
}

// Moves the next few quotes, as the ticks between two frames would.
void tick(ScreenState& screen, int& ticks, Clock::time_point& now) {
  now += std::chrono::milliseconds(100);
  const auto wall = std::chrono::system_clock::now();
  for (int k = 0; k < kTicksPerFrame; ++k, ++ticks) {
    screen.apply(event::PriceUpdate{quote(ticks % kSymbols, ticks)}, now, wall);
  }
}

// A day of one-minute bars for the focused symbol, ending at the current minute.
std::vector<vellix_core::types::Bar> day_of_bars() {
  std::vector<vellix_core::types::Bar> bars;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  constexpr int kMinutes = 16 * 60;
  for (int m = 0; m < kMinutes; ++m) {
    const double open = price(0, m);
    const double close = price(0, m + 1);
    bars.push_back({(now / 60 - kMinutes + m) * 60, open, std::max(open, close) + 0.02,
                    std::min(open, close) - 0.02, close, 100.0});
  }
  return bars;
}

// The busy screen, one frame after another; quotes move between frames, outside the timing.
// With the chart, the terminal is as wide as the frame, so the chart shows as it would there.
struct BusyFrames {
  Clock::time_point now = Clock::now();
  ScreenState screen = busy_screen(now);
  Controller controller;
  ViewOptions options;
  int ticks = 0;

  explicit BusyFrames(bool chart = false) {
    controller.start(screen);
    if (chart) {
      controller.on_resize(kWidth);
      screen.store_bars(symbol(0), day_of_bars());
    }
  }
  void next_tick() { tick(screen, ticks, now); }
  Grid build() { return build_frame(screen, controller, options, now); }
};

void FrameToGrid(benchmark::State& state) {
  BusyFrames frames;
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    frames.next_tick();
    state.ResumeTiming();
    times.start();
    Grid grid = frames.build();
    benchmark::DoNotOptimize(grid);
    times.stop();
  }
  times.report(state);
}
BENCHMARK(FrameToGrid)->Unit(benchmark::kMicrosecond);

void FrameWithChartToGrid(benchmark::State& state) {
  BusyFrames frames(true);
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    frames.next_tick();
    state.ResumeTiming();
    times.start();
    Grid grid = frames.build();
    benchmark::DoNotOptimize(grid);
    times.stop();
  }
  times.report(state);
}
BENCHMARK(FrameWithChartToGrid)->Unit(benchmark::kMicrosecond);

// A pseudo-terminal of the benchmark's size, its output read and dropped by a thread.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    winsize size{};
    size.ws_col = kWidth;
    size.ws_row = kHeight;
    int controller_fd = -1;
    int terminal_fd = -1;
    if (::openpty(&controller_fd, &terminal_fd, nullptr, nullptr, &size) != 0) return;
    controller_ = controller_fd;
    out_ = ::fdopen(terminal_fd, "w");
    in_ = ::fdopen(::dup(terminal_fd), "r");
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd fd{controller_, POLLIN, 0};
        if (::poll(&fd, 1, 50) > 0 && ::read(controller_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~PseudoTerminal() {
    if (out_ != nullptr) std::fclose(out_);
    if (in_ != nullptr) std::fclose(in_);
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (controller_ >= 0) ::close(controller_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  std::FILE* out() const { return out_; }
  std::FILE* in() const { return in_; }

 private:
  int controller_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// state.range(0): 1 with the chart beside the watchlist, as a 200-column terminal shows it.
void FrameToTerminal(benchmark::State& state) {
  // The terminal the screen usually meets; the size comes from the pseudo-terminal.
  ::setenv("TERM", "xterm-256color", 1);
  std::setlocale(LC_ALL, "C.UTF-8");
  ::unsetenv("LINES");
  ::unsetenv("COLUMNS");
  PseudoTerminal terminal;
  if (terminal.out() == nullptr) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  auto renderer = Renderer::open(ThemeName::dark, terminal.out(), terminal.in());
  if (!renderer) {
    state.SkipWithError(renderer.error().display().c_str());
    return;
  }
  BusyFrames frames(state.range(0) == 1);
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    frames.next_tick();
    state.ResumeTiming();
    times.start();
    (*renderer)->draw(frames.build());
    times.stop();
  }
  (*renderer)->close();
  times.report(state);
}
BENCHMARK(FrameToTerminal)->Arg(0)->Arg(1)->ArgName("chart")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
