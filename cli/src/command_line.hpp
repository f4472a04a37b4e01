// The command line: vellix-cli [-c|--config <CONFIG>] [--client-id <N>] <COMMAND> [ARGS]
//
// Six report commands without arguments, and the trading commands with theirs. Parsing
// settles help, version and usage errors itself (their text already written), so the caller
// gets either a checked command to run or the exit status to end with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "output.hpp"
#include "trade_args.hpp"

namespace vellix_cli {

enum class ExitStatus : int { success = 0, failure = 1, usage = 2 };

enum class Command {
  status,
  positions,
  orders,
  accounts,
  probe_history,
  risk,
  place,
  cancel,
  close,
  modify,
  protect,
  cancel_all,
  search,
  instrument,
  quotes,
  locate,
  locate_accept,
  locate_decline,
  completions,
  events,
};

struct SearchArgs {
  std::string text;
};

struct InstrumentArgs {
  std::string symbol;
};

enum class Shell { bash, zsh, fish };

struct CompletionsArgs {
  Shell shell = Shell::bash;
};

struct EventsArgs {
  // Absent: until interrupted.
  std::optional<std::int64_t> seconds;
  // Quotes to subscribe to once listening; the broker pushes some unasked either way.
  std::vector<std::string> symbols;
  // --reconnect: go on across lost connections.
  bool reconnect = false;
};

// The checked arguments of the command; nothing for the reports.
using CommandArgs = std::variant<std::monostate, PlaceArgs, CancelArgs, CloseArgs, ModifyArgs,
                                 ProtectArgs, CancelAllArgs, SearchArgs, InstrumentArgs,
                                 QuotesArgs, LocateArgs, LocateIdArgs, CompletionsArgs,
                                 EventsArgs>;

struct Cli {
  // Taken as given: no tilde or variable expansion.
  std::optional<std::string> config;
  // --client-id: the IBKR client id to try first, over the configuration's.
  std::optional<std::int32_t> client_id;
  Command command = Command::status;
  CommandArgs args;
  // --yes: send an order, cancel or close without asking.
  bool yes = false;
  // --json: one JSON document (or JSON Lines) on standard output instead of the table.
  bool json = false;
  // --wide: the orders and positions tables with the ids and figures the order commands need.
  bool wide = false;
};

// The command a subcommand name stands for; nothing for an unknown name.
std::optional<Command> command_from_name(std::string_view name);

// The subcommand name of a command, as typed and as used in "{name} failed: ..." lines.
std::string_view command_name(Command command);

// Commands that move money and so ask before sending.
bool asks_before_sending(Command command);

// Commands that start the session's event stream.
bool starts_stream(Command command);

// Order commands that start it where the broker's order operations wait on its pushes.
bool may_start_stream(Command command);

// Help and version go to `out`, usage errors and the no-argument help to `err`.
std::variant<Cli, ExitStatus> parse_command_line(int argc, const char* const* argv,
                                                 std::string_view version, Output& out,
                                                 Output& err);

// What the parser accepts, read off the parser itself, for the shell completions.
struct ArgumentDescription {
  // "-c", "--config"; empty for a positional.
  std::vector<std::string> flags;
  // A positional's name ("SIDE"), or the option's longest flag.
  std::string name;
  std::string help;
  bool takes_value = false;
};

struct SubcommandDescription {
  std::string name;
  std::string help;
  std::vector<ArgumentDescription> options;
  // In the order they are typed.
  std::vector<ArgumentDescription> positionals;
};

struct CommandLineDescription {
  // The program's own options, before the subcommand.
  std::vector<ArgumentDescription> options;
  std::vector<SubcommandDescription> subcommands;
};

CommandLineDescription describe_command_line();

// A usage error as the parser reports its own: the message, then where to find help.
ExitStatus usage_error(Output& err, const std::string& message);

}  // namespace vellix_cli
