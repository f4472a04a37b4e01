// The argument grammar on CLI11. CLI11's own exit codes are not ours: every parse failure
// ends with the usage status, help and version with success.
#include "command_line.hpp"

#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "trade_grammar.hpp"

namespace vellix_cli {

namespace {

struct SubcommandInfo {
  const char* name;
  const char* help;
  Command command;
};

// In the order the help lists them: the reports first, then the trading commands.
constexpr std::array<SubcommandInfo, 14> kSubcommands = {{
    {"status", "Connect and show account status", Command::status},
    {"positions", "Connect and show open positions", Command::positions},
    {"orders", "Connect and show pending orders", Command::orders},
    {"accounts", "Show accounts", Command::accounts},
    {"probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)",
     Command::probe_history},
    {"place", "Place an order (LIMIT and DAY unless told; asks first)", Command::place},
    {"cancel", "Cancel an order by account and order chain id (asks first)", Command::cancel},
    {"close", "Close a position by position code and symbol (asks first)", Command::close},
    {"search", "Search symbols: id, name, type and description", Command::search},
    {"instrument", "Show an instrument's details, one per line", Command::instrument},
    {"quotes", "Print quote updates for N seconds (default 10)", Command::quotes},
    {"locate", "Request a short locate and print its updates", Command::locate},
    {"locate-accept", "Accept a short-locate offer, print its updates", Command::locate_accept},
    {"locate-decline", "Decline a short-locate offer, print its updates",
     Command::locate_decline},
}};

// A command's arguments are found by its position in the table.
constexpr bool listed_in_command_order() {
  for (std::size_t i = 0; i < kSubcommands.size(); ++i) {
    if (kSubcommands[i].command != static_cast<Command>(i)) return false;
  }
  return true;
}
static_assert(listed_in_command_order());

constexpr const char* kHelpCommand = "help";

// How a help or version request, or a parse error, ends the run.
ExitStatus finish_with(const CLI::App& app, const CLI::ParseError& e, Output& out, Output& err) {
  std::ostringstream out_text;
  std::ostringstream err_text;
  const int code = app.exit(e, out_text, err_text);
  out.write(out_text.str());
  err.write(err_text.str());
  return code == static_cast<int>(CLI::ExitCodes::Success) ? ExitStatus::success
                                                           : ExitStatus::usage;
}

}  // namespace

ExitStatus usage_error(Output& err, const std::string& message) {
  println(err, "{}", message);
  println(err, "Run with --help for more information.");
  return ExitStatus::usage;
}

std::string_view command_name(Command command) {
  for (const auto& sub : kSubcommands) {
    if (command == sub.command) return sub.name;
  }
  return {};
}

bool asks_before_sending(Command command) {
  return command == Command::place || command == Command::cancel || command == Command::close;
}

bool starts_stream(Command command) {
  switch (command) {
    case Command::probe_history:
    case Command::quotes:
    case Command::locate:
    case Command::locate_accept:
    case Command::locate_decline: return true;
    default: return false;
  }
}

std::optional<Command> command_from_name(std::string_view name) {
  for (const auto& sub : kSubcommands) {
    if (name == sub.name) return sub.command;
  }
  return std::nullopt;
}

std::variant<Cli, ExitStatus> parse_command_line(int argc, const char* const* argv,
                                                 std::string_view version, Output& out,
                                                 Output& err) {
  CLI::App app{"Vellumine Trader CLI", "vellix-cli"};
  std::string config;
  CLI::Option* config_option =
      app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
  app.set_version_flag("-V,--version", "vellix-cli " + std::string(version), "Print version");
  // Each subcommand fills its own record: options of the same name on two subcommands are
  // two options.
  std::array<TypedArgs, kSubcommands.size()> typed;
  for (std::size_t i = 0; i < kSubcommands.size(); ++i) {
    add_arguments(*app.add_subcommand(kSubcommands[i].name, kSubcommands[i].help),
                  kSubcommands[i].command, typed[i]);
  }
  CLI::App* help = app.add_subcommand(
      kHelpCommand, "Print this message or the help of the given subcommand");
  std::string help_topic;
  help->add_option("COMMAND", help_topic, "The subcommand whose help to print")->type_name("");
  app.require_subcommand(1);
  // Taken before parsing: once a subcommand is parsed, CLI11's help() describes that one.
  const std::string full_help = app.help();

  if (argc <= 1) {
    // Nothing asked: show what can be asked, as an error.
    err.write(full_help);
    return ExitStatus::usage;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::RequiredError& e) {
    // CLI11 reports an unknown subcommand as a missing one; name what was actually given.
    std::vector<std::string> rest = app.remaining();
    // A positional such as "-inf" reads as an option, so the command goes short of one;
    // name the word the user typed rather than only the positional it left empty.
    for (const CLI::App* sub : app.get_subcommands()) {
      if (rest.empty()) rest = sub->remaining();
    }
    if (!rest.empty()) {
      if (rest.front().empty() || rest.front().front() != '-') {
        return usage_error(err, fmt::format("the subcommand '{}' wasn't recognized", rest.front()));
      }
      return finish_with(app, CLI::ExtrasError(rest), out, err);
    }
    return finish_with(app, e, out, err);
  } catch (const CLI::ParseError& e) {
    return finish_with(app, e, out, err);
  }

  const std::vector<CLI::App*> chosen = app.get_subcommands();
  if (chosen.empty()) return usage_error(err, "a subcommand is required but one was not provided");
  const std::string& name = chosen.front()->get_name();

  if (name == kHelpCommand) {
    if (help_topic.empty()) {
      out.write(full_help);
      return ExitStatus::success;
    }
    if (!command_from_name(help_topic) && help_topic != kHelpCommand) {
      return usage_error(err, fmt::format("the subcommand '{}' wasn't recognized", help_topic));
    }
    out.write(app.get_subcommand(help_topic)->help(app.get_name()));
    return ExitStatus::success;
  }

  std::optional<Command> command = command_from_name(name);
  if (!command) return usage_error(err, fmt::format("the subcommand '{}' wasn't recognized", name));

  const TypedArgs& typed_args = typed[static_cast<std::size_t>(*command)];
  Checked<CommandArgs> args = check_arguments(*command, typed_args);
  if (!args) return usage_error(err, args.error().message);

  Cli cli;
  if (config_option->count() > 0) cli.config = config;
  cli.command = *command;
  cli.args = std::move(*args);
  cli.yes = typed_args.yes;
  return cli;
}

}  // namespace vellix_cli
