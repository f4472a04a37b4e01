// Declaring and checking the trading subcommands' arguments.
#include "trade_grammar.hpp"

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

// Checks run in the order side, quantity, price, then the rule joining price and type; the first
// failure returns, so a command with several mistakes reports one at a time.
Checked<CommandArgs> check_place(const TypedArgs& typed) {
  PlaceArgs args;
  args.symbol = typed.positionals[0];
  auto side = parse_side("SIDE", typed.positionals[1]);
  if (!side) return std::move(side).error();
  args.side = *side;
  auto quantity = parse_positive_number("QUANTITY", typed.positionals[2]);
  if (!quantity) {
    UsageError problem = std::move(quantity).error();
    // Someone selling may type a negative quantity. "-5" gives "QUANTITY must be a finite number
    // above zero, got '-5' (SIDE gives the direction)".
    problem.message += " (SIDE gives the direction)";
    return problem;
  }
  args.quantity = *quantity;
  // Left out, --type and --tif keep the PlaceArgs defaults, LIMIT and DAY. A typed word is only
  // put in capitals, not matched against a list.
  if (auto type = given(typed.type_option, typed.type)) args.order_type = upper_case(*type);
  if (auto tif = given(typed.tif_option, typed.tif)) args.time_in_force = upper_case(*tif);
  if (auto price = given(typed.price_option, typed.price)) {
    auto checked = parse_positive_number("--price", *price);
    if (!checked) return std::move(checked).error();
    args.price = *checked;
  }
  args.position_effect = given(typed.position_effect_option, typed.position_effect);
  args.instrument_id = given(typed.instrument_id_option, typed.instrument_id);
  // Must come after the type is in capitals and the price is read. "--type market --price 5" is
  // refused as a priced MARKET order, and leaving out both options is refused because the default
  // LIMIT needs a price.
  if (auto problem = check_price_for_type(args)) return *problem;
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

// CLI11 keeps references to the fields of `typed` and fills them while parsing, so the record must
// stay where it is until then. Positionals are filled in the order declared, and check_arguments
// reads the same indexes: for place, p[0] is the symbol, p[1] the side and p[2] the quantity.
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
      typed.tif_option =
          add_text_option(sub, "--tif", typed.tif, "Time in force: DAY (default), GTC, ...", "TIF");
      typed.position_effect_option = add_text_option(
          sub, "--position-effect", typed.position_effect, "OPENING or CLOSING", "E");
      typed.instrument_id_option = add_text_option(sub, "--instrument-id", typed.instrument_id,
                                                   "The broker's instrument id", "ID");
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
      // Bound to the vector instead of a slot in p, so one positional takes several symbols;
      // required() still demands at least one.
      sub.add_option("SYMBOL", typed.symbols, "One or more symbols")->required()->type_name("");
      add_seconds(sub, typed);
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
      // Declared here rather than through add_seconds because the help differs: without the
      // option, events listens until interrupted, not for 10 seconds.
      typed.seconds_option = add_text_option(
          sub, "--seconds", typed.seconds, "How long to listen, in whole seconds (default: until interrupted)", "N");
      // expected(1) takes one value per use and take_all keeps the values of every use, so
      // "--symbol AAPL --symbol MSFT" yields both symbols.
      sub.add_option("--symbol", typed.symbols, "Also subscribe to this symbol's quotes (repeatable)")
          ->type_name("SYMBOL")
          ->expected(1)
          ->allow_extra_args(false)  // one symbol per --symbol; a list would swallow what follows
          ->take_all();
      break;
    case Command::status:
    case Command::positions:
    case Command::orders:
    case Command::accounts:
    case Command::probe_history:
      break;
  }
  // Every command with a report or an answer can write it as JSON; the ones that print
  // nothing of the broker's (completions) or only JSON (events) cannot.
  if (command != Command::completions && command != Command::events) add_json(sub, typed);
}

// Relies on add_arguments having run for the same command on the same `typed`, and on parsing
// being over. The yes and json flags are not read here, so they are not part of the result.
Checked<CommandArgs> check_arguments(Command command, const TypedArgs& typed) {
  const auto& p = typed.positionals;
  switch (command) {
    case Command::place: return check_place(typed);
    case Command::cancel: return CommandArgs(CancelArgs{p[0], p[1]});
    case Command::close: return CommandArgs(CloseArgs{p[0], p[1]});
    case Command::search: return CommandArgs(SearchArgs{p[0]});
    case Command::instrument: return CommandArgs(InstrumentArgs{p[0]});
    case Command::quotes: {
      auto listen = check_listen(typed);
      if (!listen) return std::move(listen).error();
      return CommandArgs(QuotesArgs{typed.symbols, *listen});
    }
    case Command::locate: {
      // QUANTITY is checked before --seconds, so when both are bad the refusal names QUANTITY.
      // Shares are counted whole here, while place accepts fractions such as 2.5.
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
      // check_listen would answer 10 for an absent option, so it is called only when --seconds was
      // typed; otherwise events.seconds keeps its own default.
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
      break;
  }
  // Commands without arguments of their own get a default-constructed CommandArgs, which is a
  // success and not an error.
  return CommandArgs();
}

}  // namespace vellix_cli
