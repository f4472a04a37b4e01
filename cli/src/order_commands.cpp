// place and cancel. The account shown is the session's current account:
// the one the broker sends the order or close for.
#include "order_commands.hpp"

#include <string>

#include "command_result.hpp"
#include "order_change_commands.hpp"
#include "records/ticket_amounts.hpp"
#include "risk_figures.hpp"

namespace vellix_cli {

namespace {

// The id is for the summary only: placing and closing do not pass it to the handle. Without a
// current account the summary shows "?" and the command goes on.
std::string current_account(const vellix_core::broker::BrokerSession& session) {
  return session.state.current_account_id().value_or("?");
}

// A MARKET or LIMIT order without exits: what place_order has always carried.
bool plain_order(const vellix_core::types::OrderTicket& ticket) {
  using vellix_core::types::OrderType;
  return (ticket.type == OrderType::Market || ticket.type == OrderType::Limit) &&
         !ticket.is_bracket();
}

}  // namespace

ExitStatus place_command(const PlaceArgs& args, vellix_core::broker::BrokerSession& session,
                         const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form) {
  namespace types = vellix_core::types;
  auto checked = ticket_from_args(args);
  if (!checked) return report_failure(Command::place, checked.error().message, err);
  const types::OrderTicket& ticket = *checked;
  // The question shows each amount as the broker's wire writes it for this symbol, so one
  // the wire would write otherwise than typed is refused before it is asked.
  auto decimals = session.handle->amount_decimals(ticket.symbol);
  if (!decimals) return report_failure(Command::place, decimals.error(), err);
  if (auto fault = types::wire_amount_fault(ticket, *decimals, ticket.symbol, types::DecimalsRule::refuse_rounding)) {
    return report_failure(Command::place, fault->text, err);
  }
  if (!confirm(order_summary(ticket, current_account(session), *decimals), confirmation, err)) {
    return ExitStatus::failure;
  }
  const bool priced = ticket.limit_price.has_value() || ticket.stop_price.has_value();
  auto figures = await_risk_figures(Command::place, session, ticket.symbol, priced, err);
  if (!figures) return ExitStatus::failure;
  if (plain_order(ticket)) {
    // The fixed operation, with its own answers and refusals; every word comes from the ticket
    // that was shown.
    auto answer = session.handle->place_order(
        ticket.symbol, std::string(types::side_word(ticket.side)), ticket.quantity,
        std::string(types::order_type_word(ticket.type)), ticket.limit_price,
        std::string(types::time_in_force_word(ticket.time_in_force)), ticket.position_effect,
        ticket.instrument_id);
    if (!answer) return report_failure(Command::place, answer.error(), err);
    return print_text_answer(*session.handle, *answer, out, form);
  }
  // A bracket's exits are checked in the push once the entry fills.
  std::optional<std::unique_ptr<PushDrain>> push;
  if (ticket.is_bracket()) {
    push = open_push(Command::place, session, err);
    if (!push) return ExitStatus::failure;
  }
  auto answer = session.handle->place_ticket(ticket);
  if (!answer) return report_failure(Command::place, answer.error(), err);
  return print_order_answer(*answer, out, form);
}

ExitStatus cancel_command(const CancelArgs& args, vellix_core::broker::BrokerSession& session,
                          const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form) {
  if (!confirm(cancel_summary(args), confirmation, err)) return ExitStatus::failure;
  auto answer = session.handle->cancel_order(args.account_id, args.order_chain_id);
  if (!answer) return report_failure(Command::cancel, answer.error(), err);
  return print_text_answer(*session.handle, *answer, out, form);
}

}  // namespace vellix_cli
