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
  std::string stop_price;
  std::string trail;
  std::string trail_percent;
  std::string limit_offset;
  std::string take_profit;
  std::string stop_loss;
  std::string exit_tif;
  std::string quantity;
  // cancel-all's optional SYMBOL.
  std::string symbol;
  bool remove_stop_loss = false;
  bool remove_take_profit = false;
  bool yes = false;
  bool json = false;
  bool wide = false;
  bool reconnect = false;

  CLI::Option* type_option = nullptr;
  CLI::Option* price_option = nullptr;
  CLI::Option* tif_option = nullptr;
  CLI::Option* position_effect_option = nullptr;
  CLI::Option* instrument_id_option = nullptr;
  CLI::Option* seconds_option = nullptr;
  CLI::Option* stop_price_option = nullptr;
  CLI::Option* trail_option = nullptr;
  CLI::Option* trail_percent_option = nullptr;
  CLI::Option* limit_offset_option = nullptr;
  CLI::Option* take_profit_option = nullptr;
  CLI::Option* stop_loss_option = nullptr;
  CLI::Option* exit_tif_option = nullptr;
  CLI::Option* quantity_option = nullptr;
  CLI::Option* symbol_option = nullptr;
};

// Declares the positionals and options of `command` on its subcommand. `typed` must outlive
// parsing. Reports take nothing.
void add_arguments(CLI::App& sub, Command command, TypedArgs& typed);

// The checked arguments, or the usage error naming the first bad one.
Checked<CommandArgs> check_arguments(Command command, const TypedArgs& typed);

}  // namespace vellix_cli
