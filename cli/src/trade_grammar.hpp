// The arguments of the trading subcommands on CLI11: each is taken as typed text, then
// checked by trade_args, so every refusal reads the same and names its argument.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "command_line.hpp"

namespace vellix_cli {

// What CLI11 fills in; absent options keep their empty text and a zero count.
struct TypedArgs {
  // In the order typed: SYMBOL SIDE QUANTITY, ACCOUNT_ID ORDER_CHAIN_ID, ...
  std::array<std::string, 3> positionals;
  // The symbols of `quotes` (one or more) or of `events --symbol` (any number).
  std::vector<std::string> symbols;
  std::string type;
  std::string price;
  std::string tif;
  std::string position_effect;
  std::string instrument_id;
  std::string seconds;
  bool yes = false;
  bool json = false;

  CLI::Option* type_option = nullptr;
  CLI::Option* price_option = nullptr;
  CLI::Option* tif_option = nullptr;
  CLI::Option* position_effect_option = nullptr;
  CLI::Option* instrument_id_option = nullptr;
  CLI::Option* seconds_option = nullptr;
};

// Declares the positionals and options of `command` on its subcommand. `typed` must outlive
// parsing. Reports take nothing.
void add_arguments(CLI::App& sub, Command command, TypedArgs& typed);

// The checked arguments, or the usage error naming the first bad one.
Checked<CommandArgs> check_arguments(Command command, const TypedArgs& typed);

}  // namespace vellix_cli
