// How every trading command ends: the broker's answer on standard output, or
// "{command} failed: {error}" on standard error with status 1 ("Not sent: ..." alone for the
// configured-account guard, "Refused: ..." alone for a limit).
#pragma once

#include <string>
#include <string_view>

#include "command_line.hpp"
#include "base/error.hpp"
#include "broker/broker.hpp"
#include "json_output.hpp"
#include "output.hpp"

namespace vellix_cli {

inline ExitStatus report_failure(Command command, const vellix_core::Error& error, Output& err) {
  // The account guard's and the limits' lines say on their own that nothing went out.
  if (error.kind() == vellix_core::ErrorKind::AccountNotAvailable ||
      error.kind() == vellix_core::ErrorKind::RiskLimit) {
    println(err, "{}", error.display());
    return ExitStatus::failure;
  }
  println(err, "{} failed: {}", command_name(command), error.display());
  return ExitStatus::failure;
}

// Same line for a failure that is the command's own rather than the broker's.
inline ExitStatus report_failure(Command command, std::string_view why, Output& err) {
  println(err, "{} failed: {}", command_name(command), why);
  return ExitStatus::failure;
}

// The answer as the broker gave it, ended by one line end; or {"answer": ...}.
inline ExitStatus print_answer(const std::string& answer, Output& out,
                               OutputForm form = OutputForm::table) {
  if (form == OutputForm::json) {
    print_answer_json(answer, out);
  } else {
    out.write(answer);
    if (answer.empty() || answer.back() != '\n') out.write("\n");
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

// An order operation's answer: its line for people (which says what the broker's JSON does
// not, such as an exit the platform has not shown yet); or {"answer": ...}.
inline ExitStatus print_order_answer(const vellix_core::broker::OrderAnswer& answer, Output& out,
                                     OutputForm form = OutputForm::table) {
  if (form == OutputForm::json) {
    print_order_answer_json(answer, out);
    return out.ok() ? ExitStatus::success : ExitStatus::failure;
  }
  return print_answer(answer.text, out, form);
}

// A text answer of the fixed order operations; IBKR's "Order N submitted" gives its id as a
// member in --json, as an order answer does.
inline ExitStatus print_text_answer(const vellix_core::broker::BrokerHandle& handle,
                                    const std::string& answer, Output& out, OutputForm form) {
  if (form == OutputForm::json && handle.broker_name() == "ibkr") {
    if (auto parsed = order_answer_from_text(answer)) return print_order_answer(*parsed, out, form);
  }
  return print_answer(answer, out, form);
}

}  // namespace vellix_cli
