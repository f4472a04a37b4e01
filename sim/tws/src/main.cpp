// tws-sim: a local stand-in for TWS / IB Gateway speaking the TWS API socket protocol.
//   tws-sim [--scenario FILE] [--port N] [--log PATH] [--tick-interval-ms N] [--exit-on-stdin-eof]
//   tws-sim print-scenario
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "sim/tws/src/scenario.hpp"
#include "sim/tws/src/server.hpp"

namespace {

// Returns the process exit code: CLI11's own code for a parse error, 2 for a scenario that cannot
// be read or loaded, 0 after print-scenario, otherwise whatever run_server returns.
int run(int argc, char** argv) {
  using namespace tws_sim;
  CLI::App app{"tws-sim: a local TWS / IB Gateway stand-in for tests"};
  std::string scenario_path;
  ServerOptions options;
  app.add_option("--scenario", scenario_path, "JSON scenario laid over the built-in one");
  app.add_option("--port", options.port, "Port on 127.0.0.1 (0: any free port)");
  app.add_option("--log", options.log_path, "Append every decoded message and violation as a JSON line to PATH");
  std::optional<long long> tick_interval_ms;
  app.add_option("--tick-interval-ms", tick_interval_ms,
                 "Market data: one step of every symbol's tick script this often (overrides the scenario)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--exit-on-stdin-eof", options.exit_on_stdin_eof, "Stop when standard input is closed");
  auto* print = app.add_subcommand("print-scenario", "Print the built-in scenario");
  // Zero or one subcommand: with none given, control falls through to the server.
  app.require_subcommand(0, 1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help through this exception; exit prints the right text and gives the
    // matching code.
    return app.exit(e);
  }
  if (print->parsed()) {
    fmt::print("{}", default_scenario_text());
    return 0;
  }
  std::string overlay;
  if (!scenario_path.empty()) {
    std::ifstream in(scenario_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that did not open leaves `in` failed. An empty file fails only the insertion into
    // `text`, so it passes and leaves the built-in scenario unchanged.
    if (!in) {
      fmt::print(stderr, "tws-sim: cannot read the scenario {}\n", scenario_path);
      return 2;
    }
    overlay = text.str();
  }
  auto scenario = load_scenario(overlay);
  if (!scenario) {
    fmt::print(stderr, "tws-sim: {}\n", scenario.error());
    return 2;
  }
  // Set after loading, so the command line wins over the scenario; the optional keeps an explicit
  // 0 apart from an absent option.
  if (tick_interval_ms) scenario->market_data.tick_interval = std::chrono::milliseconds(*tick_interval_ms);
  return run_server(options, *scenario);
}

}  // namespace

int main(int argc, char** argv) {
  // Exceptions that get past run end as exit code 1, distinct from the 2 for scenario errors.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tws-sim: %s\n", e.what());
    return 1;
  }
}
