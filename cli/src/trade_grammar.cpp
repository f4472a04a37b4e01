// Declaring and checking the trading subcommands' arguments.
#include "trade_grammar.hpp"

#include <iterator>
#include <utility>

namespace vellix_cli {

namespace {

constexpr const char* kConfirmFooter =
    "Shows what it is about to send and asks \"Send? [y/N]\". Only y or yes sends; any other\n"
    "answer sends nothing and exits with status 1, so a script never mistakes a refusal for\n"
    "a sent request. Without a terminal, --yes is required.";

// CLI11 itself reports a missing positional, because the option is required. The empty type name
// keeps a type label out of the help.
void add_positional(CLI::App& sub, const char* name, std::string& into, const char* help) {
  sub.add_option(name, into, help)->required()->type_name("");
}

// The returned pointer is kept in TypedArgs, since its count is what later tells an option that
// was typed from one left out.
CLI::Option* add_text_option(CLI::App& sub, const char* flags, std::string& into,
                             const char* help, const char* value_name) {
  return sub.add_option(flags, into, help)->type_name(value_name);
}

// The flag and the footer that explains it are added together, so a subcommand that takes --yes
// also describes the question it skips. Place, cancel and close use it.
void add_yes(CLI::App& sub, TypedArgs& typed) {
  sub.add_flag("-y,--yes", typed.yes, "Send without asking");
  sub.footer(kConfirmFooter);
}

void add_json(CLI::App& sub, TypedArgs& typed) {
  sub.add_flag("--json", typed.json, "Write JSON to standard output instead of the table");
}

void add_reconnect(CLI::App& sub, TypedArgs& typed) {
  sub.add_flag("--reconnect", typed.reconnect,
               "Go on across lost connections: connect again with backoff, with a line for each gap "
               "and each reconciliation");
}

void add_seconds(CLI::App& sub, TypedArgs& typed) {
  typed.seconds_option = add_text_option(
      sub, "--seconds", typed.seconds, "How long to listen, in whole seconds (default 10)", "N");
}

// Starts from the ListenArgs default of 10 seconds and replaces it only when --seconds was typed.
// The null test covers a command that never declared the option.
Checked<ListenArgs> check_listen(const TypedArgs& typed) {
  ListenArgs listen;
  if (typed.seconds_option != nullptr && typed.seconds_option->count() > 0) {
    auto seconds = parse_seconds("--seconds", typed.seconds);
    // The error is moved out and returned as the failure of another result type, so the message
    // reaches the caller unchanged. The checks below do the same.
    if (!seconds) return std::move(seconds).error();
    listen.seconds = *seconds;
  }
  return listen;
}

// Goes by the option's count rather than by the text, so an empty value that CLI11 counted still
// reaches the checks instead of passing for an absent option.
std::optional<std::string> given(const CLI::Option* option, const std::string& value) {
  if (option == nullptr || option->count() == 0) return std::nullopt;
  return value;
}

// An option's number when given: a finite amount above zero.
Checked<std::optional<double>> optional_number(const char* name, const CLI::Option* option,
                                               const std::string& text) {
  if (option == nullptr || option->count() == 0) return std::optional<double>();
  auto checked = parse_positive_number(name, text);
  if (!checked) return std::move(checked).error();
  return std::optional<double>(*checked);
}

Checked<CommandArgs> check_place(const TypedArgs& typed) {
  PlaceArgs args;
  args.symbol = typed.positionals[0];
  auto side = parse_side("SIDE", typed.positionals[1]);
  if (!side) return std::move(side).error();
  args.side = *side;
  auto quantity = parse_positive_number("QUANTITY", typed.positionals[2]);
  if (!quantity) {
    UsageError problem = std::move(quantity).error();
    problem.message += " (SIDE gives the direction)";
    return problem;
  }
  args.quantity = *quantity;
  if (auto type = given(typed.type_option, typed.type)) args.order_type = upper_case(*type);
  if (auto tif = given(typed.tif_option, typed.tif)) args.time_in_force = upper_case(*tif);
  if (auto price = given(typed.price_option, typed.price)) {
    auto checked = parse_positive_number("--price", *price);
    if (!checked) return std::move(checked).error();
    args.price = *checked;
  }
  args.position_effect = given(typed.position_effect_option, typed.position_effect);
  args.instrument_id = given(typed.instrument_id_option, typed.instrument_id);
  const std::pair<const char*, std::optional<double>*> amounts[] = {
      {"--stop-price", &args.stop_price},   {"--trail", &args.trail_amount},
      {"--trail-percent", &args.trail_percent}, {"--limit-offset", &args.limit_offset},
      {"--take-profit", &args.take_profit}, {"--stop-loss", &args.stop_loss},
  };
  const CLI::Option* options[] = {typed.stop_price_option,   typed.trail_option,
                                  typed.trail_percent_option, typed.limit_offset_option,
                                  typed.take_profit_option,  typed.stop_loss_option};
  const std::string* texts[] = {&typed.stop_price,    &typed.trail,       &typed.trail_percent,
                                &typed.limit_offset, &typed.take_profit, &typed.stop_loss};
  for (std::size_t i = 0; i < std::size(amounts); ++i) {
    auto amount = optional_number(amounts[i].first, options[i], *texts[i]);
    if (!amount) return std::move(amount).error();
    *amounts[i].second = *amount;
  }
  args.exit_time_in_force = given(typed.exit_tif_option, typed.exit_tif);
  if (args.exit_time_in_force) args.exit_time_in_force = upper_case(*args.exit_time_in_force);
  // The words first, as typed: a price rule read against an unknown type would name the
  // wrong thing.
  if (!vellix_core::types::parse_order_type(args.order_type)) {
    return UsageError{fmt::format("--type must be MARKET, LIMIT, STOP, STOP_LIMIT, TRAIL or TRAIL_LIMIT, got '{}'",
                                  typed.type)};
  }
  if (!vellix_core::types::parse_time_in_force(args.time_in_force)) {
    return UsageError{fmt::format("--tif must be DAY, GTC, IOC or FOK, got '{}'", typed.tif)};
  }
  if (auto problem = check_price_for_type(args)) return *problem;
  auto ticket = ticket_from_args(args);
  if (!ticket) return std::move(ticket).error();
  return CommandArgs(std::move(args));
}

Checked<CommandArgs> check_modify(const TypedArgs& typed) {
  ModifyArgs args;
  args.account_id = typed.positionals[0];
  args.order_chain_id = typed.positionals[1];
  if (auto problem = check_order_id("ORDER_CHAIN_ID", args.order_chain_id)) return *problem;
  const std::pair<const char*, std::optional<double>*> amounts[] = {
      {"--price", &args.change.limit_price},   {"--stop-price", &args.change.stop_price},
      {"--trail", &args.change.trail_amount},  {"--trail-percent", &args.change.trail_percent},
      {"--quantity", &args.change.quantity},
  };
  const CLI::Option* options[] = {typed.price_option, typed.stop_price_option, typed.trail_option,
                                  typed.trail_percent_option, typed.quantity_option};
  const std::string* texts[] = {&typed.price, &typed.stop_price, &typed.trail, &typed.trail_percent,
                                &typed.quantity};
  for (std::size_t i = 0; i < std::size(amounts); ++i) {
    auto amount = optional_number(amounts[i].first, options[i], *texts[i]);
    if (!amount) return std::move(amount).error();
    *amounts[i].second = *amount;
  }
  if (args.change.trail_amount && args.change.trail_percent) {
    return UsageError{"--trail and --trail-percent cannot both be given"};
  }
  if (args.change.trail_percent && *args.change.trail_percent >= 100.0) {
    return UsageError{fmt::format("--trail-percent must be below 100, got '{}'", typed.trail_percent)};
  }
  if (args.change.empty()) {
    return UsageError{"modify needs at least one of --price, --stop-price, --trail, --trail-percent, --quantity"};
  }
  return CommandArgs(std::move(args));
}

Checked<CommandArgs> check_protect(const TypedArgs& typed) {
  ProtectArgs args;
  args.position_code = typed.positionals[0];
  args.symbol = typed.positionals[1];
  auto stop_loss = optional_number("--stop-loss", typed.stop_loss_option, typed.stop_loss);
  if (!stop_loss) return std::move(stop_loss).error();
  auto take_profit = optional_number("--take-profit", typed.take_profit_option, typed.take_profit);
  if (!take_profit) return std::move(take_profit).error();
  args.change.stop_loss = *stop_loss;
  args.change.take_profit = *take_profit;
  args.change.remove_stop_loss = typed.remove_stop_loss;
  args.change.remove_take_profit = typed.remove_take_profit;
  if (args.change.stop_loss && args.change.remove_stop_loss) {
    return UsageError{"--stop-loss and --remove-stop-loss cannot both be given"};
  }
  if (args.change.take_profit && args.change.remove_take_profit) {
    return UsageError{"--take-profit and --remove-take-profit cannot both be given"};
  }
  if (args.change.empty()) {
    return UsageError{
        "protect needs at least one of --stop-loss, --take-profit, --remove-stop-loss, --remove-take-profit"};
  }
  return CommandArgs(std::move(args));
}

// Unlike SIDE, the shell name is matched in its exact case, so "Bash" is refused.
Checked<Shell> parse_shell(std::string_view name, std::string_view text) {
  if (text == "bash") return Shell::bash;
  if (text == "zsh") return Shell::zsh;
  if (text == "fish") return Shell::fish;
  return UsageError{fmt::format("{} must be bash, zsh or fish, got '{}'", name, text)};
}

}  // namespace

void add_arguments(CLI::App& sub, Command command, TypedArgs& typed) {
  auto& p = typed.positionals;
  switch (command) {
    case Command::place:
      add_positional(sub, "SYMBOL", p[0], "The instrument's symbol");
      add_positional(sub, "SIDE", p[1], "BUY or SELL");
      add_positional(sub, "QUANTITY", p[2], "How many, a number above zero");
      typed.type_option = add_text_option(sub, "--type", typed.type,
                                          "Order type: LIMIT (default), MARKET, ...", "T");
      typed.price_option = add_text_option(sub, "--price", typed.price,
                                           "Limit price (required for LIMIT orders)", "P");
      typed.stop_price_option = add_text_option(
          sub, "--stop-price", typed.stop_price,
          "Trigger of a STOP or STOP_LIMIT; initial stop of a TRAIL or TRAIL_LIMIT", "S");
      typed.trail_option = add_text_option(sub, "--trail", typed.trail,
                                           "Trailing amount of a TRAIL or TRAIL_LIMIT", "AMOUNT");
      typed.trail_percent_option = add_text_option(
          sub, "--trail-percent", typed.trail_percent, "Trailing percent instead of an amount", "PCT");
      typed.trail_option->excludes(typed.trail_percent_option);
      typed.limit_offset_option = add_text_option(
          sub, "--limit-offset", typed.limit_offset, "A TRAIL_LIMIT's limit distance from its stop", "O");
      typed.take_profit_option = add_text_option(sub, "--take-profit", typed.take_profit,
                                                 "Attach a take-profit exit (a bracket)", "T");
      typed.stop_loss_option = add_text_option(sub, "--stop-loss", typed.stop_loss,
                                               "Attach a stop-loss exit (a bracket)", "S");
      typed.exit_tif_option = add_text_option(
          sub, "--exit-tif", typed.exit_tif, "The exits' time in force: DAY or GTC (default: --tif)", "TIF");
      typed.tif_option =
          add_text_option(sub, "--tif", typed.tif, "Time in force: DAY (default), GTC, ...", "TIF");
      typed.position_effect_option = add_text_option(
          sub, "--position-effect", typed.position_effect, "OPENING or CLOSING", "E");
      typed.instrument_id_option = add_text_option(sub, "--instrument-id", typed.instrument_id,
                                                   "The broker's instrument id", "ID");
      add_yes(sub, typed);
      break;
    case Command::modify:
      add_positional(sub, "ACCOUNT_ID", p[0], "The account the order belongs to");
      add_positional(sub, "ORDER_CHAIN_ID", p[1], "The order's chain id (see orders --wide)");
      typed.price_option = add_text_option(sub, "--price", typed.price, "New limit price", "P");
      typed.stop_price_option =
          add_text_option(sub, "--stop-price", typed.stop_price, "New stop price", "S");
      typed.trail_option =
          add_text_option(sub, "--trail", typed.trail, "New trailing amount", "AMOUNT");
      typed.trail_percent_option = add_text_option(sub, "--trail-percent", typed.trail_percent,
                                                   "New trailing percent", "PCT");
      typed.trail_option->excludes(typed.trail_percent_option);
      typed.quantity_option =
          add_text_option(sub, "--quantity", typed.quantity, "New quantity", "Q");
      add_yes(sub, typed);
      break;
    case Command::protect:
      add_positional(sub, "POSITION_CODE", p[0], "The position's code (see positions --wide)");
      add_positional(sub, "SYMBOL", p[1], "The position's symbol");
      typed.stop_loss_option = add_text_option(sub, "--stop-loss", typed.stop_loss,
                                               "Set or move the stop loss", "S");
      typed.take_profit_option = add_text_option(sub, "--take-profit", typed.take_profit,
                                                 "Set or move the take profit", "T");
      sub.add_flag("--remove-stop-loss", typed.remove_stop_loss, "Take the stop loss off");
      sub.add_flag("--remove-take-profit", typed.remove_take_profit, "Take the take profit off");
      add_yes(sub, typed);
      break;
    case Command::cancel_all:
      typed.symbol_option =
          sub.add_option("SYMBOL", typed.symbol, "Only this symbol's orders")->type_name("");
      add_yes(sub, typed);
      break;
    case Command::cancel:
      add_positional(sub, "ACCOUNT_ID", p[0], "The account the order belongs to");
      add_positional(sub, "ORDER_CHAIN_ID", p[1], "The order's chain id (see orders)");
      add_yes(sub, typed);
      break;
    case Command::close:
      add_positional(sub, "POSITION_CODE", p[0], "The position's code");
      add_positional(sub, "SYMBOL", p[1], "The position's symbol");
      add_yes(sub, typed);
      break;
    case Command::search:
      add_positional(sub, "TEXT", p[0], "What to look for");
      break;
    case Command::instrument:
      add_positional(sub, "SYMBOL", p[0], "The instrument's symbol");
      break;
    case Command::quotes:
      sub.add_option("SYMBOL", typed.symbols, "One or more symbols")->required()->type_name("");
      add_seconds(sub, typed);
      add_reconnect(sub, typed);
      break;
    case Command::locate:
      add_positional(sub, "SYMBOL", p[0], "The stock to borrow");
      add_positional(sub, "QUANTITY", p[1], "How many shares, a whole number above zero");
      add_seconds(sub, typed);
      break;
    case Command::locate_accept:
    case Command::locate_decline:
      add_positional(sub, "ID", p[0], "The short locate's id");
      add_seconds(sub, typed);
      break;
    case Command::completions:
      add_positional(sub, "SHELL", p[0], "bash, zsh or fish");
      break;
    case Command::events:
      typed.seconds_option = add_text_option(
          sub, "--seconds", typed.seconds, "How long to listen, in whole seconds (default: until interrupted)", "N");
      sub.add_option("--symbol", typed.symbols, "Also subscribe to this symbol's quotes (repeatable)")
          ->type_name("SYMBOL")
          ->expected(1)
          ->allow_extra_args(false)  // one symbol per --symbol; a list would swallow what follows
          ->take_all();
      add_reconnect(sub, typed);
      break;
    case Command::positions:
    case Command::orders:
      sub.add_flag("--wide", typed.wide,
                   "Add the ids the order commands take, stops, trailing figures and fills");
      break;
    case Command::status:
    case Command::accounts:
    case Command::probe_history:
    case Command::risk:
      break;
  }
  // Every command with a report or an answer can write it as JSON; the ones that print
  // nothing of the broker's (completions) or only JSON (events) cannot.
  if (command != Command::completions && command != Command::events) add_json(sub, typed);
}

Checked<CommandArgs> check_arguments(Command command, const TypedArgs& typed) {
  const auto& p = typed.positionals;
  switch (command) {
    case Command::place: return check_place(typed);
    case Command::cancel:
      if (auto problem = check_order_id("ORDER_CHAIN_ID", p[1])) return *problem;
      return CommandArgs(CancelArgs{p[0], p[1]});
    case Command::modify: return check_modify(typed);
    case Command::protect: return check_protect(typed);
    case Command::cancel_all:
      return CommandArgs(CancelAllArgs{given(typed.symbol_option, typed.symbol)});
    case Command::close: return CommandArgs(CloseArgs{p[0], p[1]});
    case Command::search: return CommandArgs(SearchArgs{p[0]});
    case Command::instrument: return CommandArgs(InstrumentArgs{p[0]});
    case Command::quotes: {
      auto listen = check_listen(typed);
      if (!listen) return std::move(listen).error();
      return CommandArgs(QuotesArgs{typed.symbols, *listen, typed.reconnect});
    }
    case Command::locate: {
      auto quantity = parse_positive_count("QUANTITY", p[1]);
      if (!quantity) return std::move(quantity).error();
      auto listen = check_listen(typed);
      if (!listen) return std::move(listen).error();
      return CommandArgs(LocateArgs{p[0], *quantity, *listen});
    }
    case Command::locate_accept:
    case Command::locate_decline: {
      auto listen = check_listen(typed);
      if (!listen) return std::move(listen).error();
      return CommandArgs(LocateIdArgs{p[0], *listen});
    }
    case Command::events: {
      EventsArgs events;
      events.symbols = typed.symbols;
      events.reconnect = typed.reconnect;
      if (typed.seconds_option->count() > 0) {
        auto listen = check_listen(typed);
        if (!listen) return std::move(listen).error();
        events.seconds = listen->seconds;
      }
      return CommandArgs(events);
    }
    case Command::completions: {
      auto shell = parse_shell("SHELL", p[0]);
      if (!shell) return std::move(shell).error();
      return CommandArgs(CompletionsArgs{*shell});
    }
    case Command::status:
    case Command::positions:
    case Command::orders:
    case Command::accounts:
    case Command::probe_history:
    case Command::risk:
      break;
  }
  return CommandArgs();
}

}  // namespace vellix_cli
