// The command line every simulator shares: --scenario first, --exit-on-stdin-eof and the
// print-scenario subcommand last, the simulator's own options in between; reading the
// scenario file and the exit statuses and messages that go with all of it.
//
//   CommandLine cli("tws-sim", "tws-sim: ...", default_scenario_text());
//   cli.app().add_option("--port", port, "...");
//   if (auto done = cli.parse(argc, argv)) return *done;
//   auto scenario = cli.load(load_scenario);
//   if (!scenario) return CommandLine::bad_scenario;
#pragma once

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <CLI/CLI.hpp>

#include "sim/common/expected.hpp"

namespace sim_common {

class CommandLine {
 public:
  // Exit status for a scenario that cannot be read or is refused.
  static constexpr int bad_scenario = 2;

  // `program` starts every message on standard error ("tws-sim: ...").
  CommandLine(std::string program, const std::string& description, std::string_view default_scenario);

  // For the simulator's own options and subcommands, added before parse().
  CLI::App& app() { return app_; }

  // Adds the common trailing options and parses. A value: the run is over, exit with it
  // (help, a usage error, print-scenario); none: go on and serve.
  std::optional<int> parse(int argc, char** argv);

  bool exit_on_stdin_eof() const { return exit_on_stdin_eof_; }

  // The scenario file's text; empty without --scenario.
  Expected<std::string> overlay_text() const;

  // The simulator's `load_scenario(overlay text)` applied to the scenario file. A problem is
  // written to standard error; the caller exits with bad_scenario.
  template <typename Load>
  auto load(Load&& load_scenario) const {
    using Scenario = std::decay_t<decltype(*load_scenario(std::string_view{}))>;
    std::optional<Scenario> scenario;
    auto overlay = overlay_text();
    if (!overlay) {
      complain(overlay.error());
      return scenario;
    }
    auto loaded = load_scenario(std::string_view(*overlay));
    if (!loaded) {
      complain(loaded.error());
      return scenario;
    }
    scenario.emplace(std::move(*loaded));
    return scenario;
  }

  // Writes "<program>: <message>" to standard error.
  void complain(std::string_view message) const;

 private:
  std::string program_;
  std::string_view default_scenario_;
  CLI::App app_;
  std::string scenario_path_;
  bool exit_on_stdin_eof_ = false;
};

// main() of a simulator: `run()`, with an exception that escaped it (the network library's,
// the standard library's) written as "<program>: <what>" and exit status 1.
template <typename Run>
int guarded_main(std::string_view program, Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), e.what());
    return 1;
  }
}

}  // namespace sim_common
