// tws-sim: a local stand-in for TWS / IB Gateway speaking the TWS API socket protocol.
//   tws-sim [--scenario FILE] [--port N] [--log PATH] [--tick-interval-ms N] [--exit-on-stdin-eof]
//   tws-sim print-scenario
#include <chrono>
#include <optional>

#include "sim/common/command_line.hpp"
#include "sim/tws/src/scenario.hpp"
#include "sim/tws/src/server.hpp"

namespace {

int run(int argc, char** argv) {
  using namespace tws_sim;
  sim_common::CommandLine cli("tws-sim", "tws-sim: a local TWS / IB Gateway stand-in for tests", default_scenario_text());
  CLI::App& app = cli.app();
  ServerOptions options;
  app.add_option("--port", options.port, "Port on 127.0.0.1 (0: any free port)");
  app.add_option("--log", options.log_path, "Append every decoded message and violation as a JSON line to PATH");
  std::optional<long long> tick_interval_ms;
  app.add_option("--tick-interval-ms", tick_interval_ms,
                 "Market data: one step of every symbol's tick script this often (overrides the scenario)")
      ->check(CLI::NonNegativeNumber);
  if (auto done = cli.parse(argc, argv)) return *done;
  auto scenario = cli.load(load_scenario);
  if (!scenario) return sim_common::CommandLine::bad_scenario;
  if (tick_interval_ms) scenario->market_data.tick_interval = std::chrono::milliseconds(*tick_interval_ms);
  options.exit_on_stdin_eof = cli.exit_on_stdin_eof();
  return run_server(options, *scenario);
}

}  // namespace

int main(int argc, char** argv) {
  return sim_common::guarded_main("tws-sim", [&] { return run(argc, argv); });
}
