// The shared command-line skeleton of the simulators.
#include "sim/common/command_line.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace sim_common {

CommandLine::CommandLine(std::string program, const std::string& description, std::string_view default_scenario)
    : program_(std::move(program)), default_scenario_(default_scenario), app_(description) {
  app_.add_option("--scenario", scenario_path_, "JSON scenario laid over the built-in one");
}

std::optional<int> CommandLine::parse(int argc, char** argv) {
  app_.add_flag("--exit-on-stdin-eof", exit_on_stdin_eof_, "Stop when standard input is closed");
  auto* print = app_.add_subcommand("print-scenario", "Print the built-in scenario");
  app_.require_subcommand(0, 1);
  try {
    app_.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app_.exit(e);
  }
  if (print->parsed()) {
    fmt::print("{}", default_scenario_);
    return 0;
  }
  return std::nullopt;
}

Expected<std::string> CommandLine::overlay_text() const {
  if (scenario_path_.empty()) return std::string();
  std::ifstream in(scenario_path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) return Failure{"cannot read the scenario " + scenario_path_};
  return text.str();
}

void CommandLine::complain(std::string_view message) const {
  fmt::print(stderr, "{}: {}\n", program_, message);
}

}  // namespace sim_common
