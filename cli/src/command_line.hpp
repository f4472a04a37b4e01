// The command line: vellix-cli [-c|--config <CONFIG>] <status|positions|orders|accounts|probe-history>
//
// Parsing settles help, version and usage errors itself (their text already written), so the
// caller gets either a command to run or the exit status to end with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "output.hpp"

namespace vellix_cli {

enum class ExitStatus : int { success = 0, failure = 1, usage = 2 };

enum class Command { status, positions, orders, accounts, probe_history };

struct Cli {
  // Taken as given: no tilde or variable expansion.
  std::optional<std::string> config;
  Command command = Command::status;
};

// The command a subcommand name stands for; nothing for an unknown name.
std::optional<Command> command_from_name(std::string_view name);

// Help and version go to `out`, usage errors and the no-argument help to `err`.
std::variant<Cli, ExitStatus> parse_command_line(int argc, const char* const* argv,
                                                 std::string_view version, Output& out,
                                                 Output& err);

}  // namespace vellix_cli
