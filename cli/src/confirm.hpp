// Asking before anything that moves money is sent: what is about to go out, then
// "Send? [y/N]". Only y or yes sends.
//
//   Confirmation confirmation{.yes = cli.yes};
//   if (!confirm(order_summary(args, account), confirmation, err)) return ExitStatus::failure;
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "output.hpp"
#include "records/ticket_amounts.hpp"
#include "trade_args.hpp"

namespace vellix_cli {

// Reads one line of the user's answer, without its line end; nothing at end of input.
using AnswerReader = std::function<std::optional<std::string>()>;

// The answer read from standard input, a line of at most a few hundred bytes kept.
std::optional<std::string> read_stdin_line();

bool stdin_is_terminal();

struct Confirmation {
  // --yes: send without asking.
  bool yes = false;
  AnswerReader read_answer = read_stdin_line;
};

// What is about to be sent, one "name: value" line each (every line ends with a newline).
// `account` is the account the request goes out for.
// The ticket field by field: the fields a MARKET or LIMIT order has always shown keep their
// lines and order; stops, trailing figures and a bracket's exits add theirs.
// Each amount is written as the wire writes it at `decimals` (the broker's for the symbol).
std::string order_summary(const vellix_core::types::OrderTicket& ticket, std::string_view account,
                          const vellix_core::types::AmountDecimals& decimals = {});
std::string cancel_summary(const CancelArgs& args);
std::string close_summary(const CloseArgs& args, std::string_view account);

// One "name: value" line of a summary, as every summary writes them.
std::string summary_line(std::string_view name, std::string_view value);

// "y" or "yes" in any letter case, spaces around ignored.
bool is_yes(std::string_view answer);

// Shows the summary on `err`; unless told --yes, asks and reads the answer. True to send. A
// refusal (any other answer, or end of input) is reported on `err` as "Nothing sent.".
bool confirm(const std::string& summary, const Confirmation& confirmation, Output& err);

}  // namespace vellix_cli
