// The three commands that move money. The account shown is the session's current account:
// the one the broker sends the order or close for.
#include "order_commands.hpp"

#include <string>

#include "command_result.hpp"

namespace vellix_cli {

namespace {

// The id is for the summary only: placing and closing do not pass it to the handle. Without a
// current account the summary shows "?" and the command goes on.
std::string current_account(const vellix_core::broker::BrokerSession& session) {
  return session.state.current_account_id().value_or("?");
}

}  // namespace

// A refused confirmation returns before the handle is used, so nothing has been sent in that case.
// The handle is used without a test, so the session must hold one.
ExitStatus place_command(const PlaceArgs& args, vellix_core::broker::BrokerSession& session,
                         const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form) {
  if (!confirm(order_summary(args, current_account(session)), confirmation, err)) {
    return ExitStatus::failure;
  }
  auto answer = session.handle->place_order(args.symbol, args.side, args.quantity,
                                            args.order_type, args.price, args.time_in_force,
                                            args.position_effect, args.instrument_id);
  if (!answer) return report_failure(Command::place, answer.error(), err);
  return print_answer(*answer, out, form);
}

// Here the account comes from the arguments and is passed to the handle, so the order need not
// belong to the session's current account and the summary does not ask for that one.
ExitStatus cancel_command(const CancelArgs& args, vellix_core::broker::BrokerSession& session,
                          const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form) {
  if (!confirm(cancel_summary(args), confirmation, err)) return ExitStatus::failure;
  auto answer = session.handle->cancel_order(args.account_id, args.order_chain_id);
  if (!answer) return report_failure(Command::cancel, answer.error(), err);
  return print_answer(*answer, out, form);
}

// The position is named by its code and symbol and no quantity is passed, so part of a position
// cannot be closed from here.
ExitStatus close_command(const CloseArgs& args, vellix_core::broker::BrokerSession& session,
                         const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form) {
  if (!confirm(close_summary(args, current_account(session)), confirmation, err)) {
    return ExitStatus::failure;
  }
  auto answer = session.handle->close_position(args.position_code, args.symbol);
  if (!answer) return report_failure(Command::close, answer.error(), err);
  return print_answer(*answer, out, form);
}

}  // namespace vellix_cli
