// The argument grammar on CLI11. CLI11's own exit codes are not ours: every parse failure
// ends with the usage status, help and version with success.
#include "command_line.hpp"

#include <array>
#include <cstdint>
#include <limits>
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
constexpr std::array<SubcommandInfo, 20> kSubcommands = {{
    {"status", "Connect and show account status", Command::status},
    {"positions", "Connect and show open positions", Command::positions},
    {"orders", "Connect and show pending orders", Command::orders},
    {"accounts", "Show accounts", Command::accounts},
    {"probe-history", "Probe trade journal and trade history endpoints (dumps raw JSON)",
     Command::probe_history},
    {"risk", "Show the [risk] limits, today's figures beside them and the daily loss lock",
     Command::risk},
    {"place", "Place an order (LIMIT and DAY unless told; asks first)", Command::place},
    {"cancel", "Cancel an order by account and order chain id (asks first)", Command::cancel},
    {"close", "Close a position by position code and symbol (asks first)", Command::close},
    {"modify", "Change a working order's prices or quantity (asks first)", Command::modify},
    {"protect", "Set, move or remove a position's stop loss and take profit (asks first)",
     Command::protect},
    {"cancel-all", "Cancel every working order, or a symbol's (asks first)", Command::cancel_all},
    {"search", "Search symbols: id, name, type and description", Command::search},
    {"instrument", "Show an instrument's details, one per line", Command::instrument},
    {"quotes", "Print quote updates for N seconds (default 10)", Command::quotes},
    {"locate", "Request a short locate and print its updates", Command::locate},
    {"locate-accept", "Accept a short-locate offer, print its updates", Command::locate_accept},
    {"locate-decline", "Decline a short-locate offer, print its updates",
     Command::locate_decline},
    {"completions", "Print a completion script for bash, zsh or fish", Command::completions},
    {"events", "Print every broker event as a JSON line until N seconds pass or interrupted",
     Command::events},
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

// The whole grammar: the CLI11 app and the records its options fill. Parsing and the
// description for completions both build it here, so the two cannot drift apart.
struct Grammar {
  CLI::App app{"Vellumine Trader CLI", "vellix-cli"};
  std::string config;
  CLI::Option* config_option = nullptr;
  std::int32_t client_id = 0;
  CLI::Option* client_id_option = nullptr;
  // Each subcommand fills its own record: options of the same name on two subcommands are
  // two options.
  std::array<TypedArgs, kSubcommands.size()> typed;
  std::string help_topic;

  explicit Grammar(std::string_view version) {
    config_option =
        app.add_option("-c,--config", config, "Path to config file")->type_name("CONFIG");
    client_id_option = app.add_option("--client-id", client_id,
                                      "IBKR client id to try first, over the config file's")
                           ->type_name("N")
                           ->check(CLI::Range(0, std::numeric_limits<std::int32_t>::max()).description(""));
    app.set_version_flag("-V,--version", "vellix-cli " + std::string(version), "Print version");
    for (std::size_t i = 0; i < kSubcommands.size(); ++i) {
      add_arguments(*app.add_subcommand(kSubcommands[i].name, kSubcommands[i].help),
                    kSubcommands[i].command, typed[i]);
    }
    CLI::App* help = app.add_subcommand(
        kHelpCommand, "Print this message or the help of the given subcommand");
    help->add_option("COMMAND", help_topic, "The subcommand whose help to print")->type_name("");
    app.require_subcommand(1);
  }
};

ArgumentDescription describe_argument(const CLI::Option& option) {
  ArgumentDescription argument;
  for (const std::string& name : option.get_snames()) argument.flags.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) argument.flags.push_back("--" + name);
  argument.name = option.get_positional() ? option.get_name() : argument.flags.back();
  argument.help = option.get_description();
  argument.takes_value = option.get_expected_max() > 0;
  return argument;
}

void describe_options(const CLI::App& app, std::vector<ArgumentDescription>& options,
                      std::vector<ArgumentDescription>* positionals) {
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_positional()) {
      options.push_back(describe_argument(*option));
    } else if (positionals != nullptr) {
      positionals->push_back(describe_argument(*option));
    }
  }
}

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

CommandLineDescription describe_command_line() {
  const Grammar grammar("");
  CommandLineDescription description;
  describe_options(grammar.app, description.options, nullptr);
  for (const CLI::App* sub : grammar.app.get_subcommands([](const CLI::App*) { return true; })) {
    SubcommandDescription& described = description.subcommands.emplace_back();
    described.name = sub->get_name();
    described.help = sub->get_description();
    describe_options(*sub, described.options, &described.positionals);
  }
  return description;
}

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
  return command == Command::place || command == Command::cancel || command == Command::close ||
         command == Command::modify || command == Command::protect ||
         command == Command::cancel_all;
}

bool starts_stream(Command command) {
  switch (command) {
    case Command::probe_history:
    case Command::risk:
    case Command::quotes:
    case Command::locate:
    case Command::locate_accept:
    case Command::locate_decline:
    case Command::events: return true;
    default: return false;
  }
}

bool may_start_stream(Command command) {
  return command == Command::place || command == Command::modify || command == Command::protect ||
         command == Command::cancel_all;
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
  Grammar grammar(version);
  CLI::App& app = grammar.app;
  std::string& help_topic = grammar.help_topic;
  auto& typed = grammar.typed;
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
  if (grammar.config_option->count() > 0) cli.config = grammar.config;
  if (grammar.client_id_option->count() > 0) cli.client_id = grammar.client_id;
  cli.command = *command;
  cli.args = std::move(*args);
  cli.yes = typed_args.yes;
  cli.json = typed_args.json;
  cli.wide = typed_args.wide;
  return cli;
}

}  // namespace vellix_cli
