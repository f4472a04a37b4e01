// Closing on either broker. DXtrade closes a position by its code and keeps its own exits on
// the position; IBKR has no close, so the CLI sends a MARKET order the other way for the whole
// stock position, found afresh by the stock's contract id.
#include "close_command.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "broker/protection.hpp"
#include "command_result.hpp"
#include "order_change_commands.hpp"
#include "push_drain.hpp"

namespace vellix_cli {

namespace {

namespace types = vellix_core::types;
using vellix_core::broker::BrokerSession;
using vellix_core::broker::is_working;
using vellix_core::broker::order_words;
using vellix_core::broker::position_protection;

// What is about to happen, found before anything is asked or sent.
struct ClosePlan {
  std::vector<types::Order> cancel_first;
  // IBKR: the closing order; DXtrade closes by code.
  std::optional<types::OrderTicket> market_order;
  // DXtrade: the position carries its own stop loss or take profit, which the push must show
  // gone with it.
  bool own_exits = false;
};

std::string order_id(const types::Order& order) {
  return order.orderChainId.value_or(order.orderId.value_or("?"));
}

std::vector<types::Order> exit_orders(const std::vector<types::Order>& orders,
                                      const types::Position* position) {
  if (position == nullptr) return {};
  return position_protection(orders, *position).orders;
}

// The IBKR plan: the stock position of this account under the symbol's stock contract.
// The failure is the line's text: the broker's error as displayed, or the CLI's own refusal.
vellix_core::BasicResult<ClosePlan, std::string> ibkr_plan(const CloseArgs& args, BrokerSession& session) {
  const auto refused = [](std::string text) { return text; };
  if (args.position_code != args.symbol) {
    return refused(fmt::format("On IBKR a position's code is its symbol: use close {} {}", args.symbol, args.symbol));
  }
  auto stock = session.handle->get_instrument_info(args.symbol);
  if (!stock) return stock.error().display();
  auto positions = session.handle->get_positions();
  if (!positions) return positions.error().display();
  auto orders = session.handle->get_orders();
  if (!orders) return orders.error().display();
  const auto account = session.state.current_account_id();
  const types::Position* found = nullptr;
  bool other_contract = false;
  for (const auto& position : *positions) {
    if (account && position.accountId && *position.accountId != *account) continue;
    if (position.symbol != args.symbol || !position.quantity || *position.quantity == 0.0) continue;
    if (position.positionKey && stock->id && position.positionKey->instrumentId == *stock->id) {
      found = &position;
    } else {
      other_contract = true;
    }
  }
  if (found == nullptr) {
    return refused(other_contract
                       ? fmt::format("No stock position in {} to close: the positions under that symbol are "
                                     "other contracts, which close does not close",
                                     args.symbol)
                       : fmt::format("No open position in {} to close", args.symbol));
  }
  ClosePlan plan;
  plan.cancel_first = exit_orders(*orders, found);
  types::OrderTicket ticket;
  ticket.symbol = args.symbol;
  ticket.side = *found->quantity > 0 ? types::OrderSide::Sell : types::OrderSide::Buy;
  ticket.type = types::OrderType::Market;
  ticket.quantity = std::fabs(*found->quantity);
  plan.market_order = ticket;
  return plan;
}

ClosePlan dxtrade_plan(const CloseArgs& args, const BrokerSession& session) {
  const types::Position* found = nullptr;
  for (const auto& position : session.state.positions) {
    if (position.positionKey && position.positionKey->positionCode == args.position_code) found = &position;
  }
  ClosePlan plan{exit_orders(session.state.orders, found), std::nullopt};
  if (found != nullptr) {
    const auto protection = position_protection(session.state.orders, *found);
    plan.own_exits = protection.stop_loss || protection.take_profit;
  }
  return plan;
}

std::string summary(const CloseArgs& args, const ClosePlan& plan, std::string_view account) {
  std::string text = close_summary(args, account);
  if (plan.market_order) {
    const auto& t = *plan.market_order;
    text += summary_line("Order", fmt::format("{} {} {} MARKET {}", types::side_word(t.side), t.quantity,
                                              t.symbol, types::time_in_force_word(t.time_in_force)));
  }
  for (const auto& order : plan.cancel_first) {
    text += summary_line("Cancel first", fmt::format("order {} ({})", order_id(order), order_words(order)));
  }
  return text;
}

ExitStatus not_flat(const types::Order& order, std::string_view why, Output& err) {
  println(err, "Not flat: order {} ({}) is still working{}", order_id(order), order_words(order), why);
  return ExitStatus::failure;
}

}  // namespace

ExitStatus close_command(const CloseArgs& args, BrokerSession& session,
                         const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form) {
  const bool ibkr = session.handle->broker_name() == "ibkr";
  ClosePlan plan;
  if (ibkr) {
    auto found = ibkr_plan(args, session);
    if (!found) return report_failure(Command::close, found.error(), err);
    plan = std::move(*found);
  } else {
    plan = dxtrade_plan(args, session);
  }
  // What this session cannot cancel is named before anything is sent.
  for (const auto& order : plan.cancel_first) {
    if (order.placedByOtherClient.value_or(false)) {
      println(err, "Not flat: order {} is still working (placed by another client, id {})", order_id(order),
              order.clientId ? std::to_string(*order.clientId) : std::string("?"));
      return ExitStatus::failure;
    }
  }
  const std::string account = session.state.current_account_id().value_or("?");
  if (!confirm(summary(args, plan, account), confirmation, err)) return ExitStatus::failure;
  // The close is checked on the push channel: opened before anything is sent, and only for a
  // position that carries its own exits.
  std::unique_ptr<PushDrain> drain;
  if (plan.own_exits) {
    auto opened = open_push(Command::close, session, err);
    if (!opened) return ExitStatus::failure;
    drain = std::move(*opened);
  }
  for (const auto& order : plan.cancel_first) {
    auto cancelled = session.handle->cancel_order(order.account.value_or(account), order_id(order));
    if (!cancelled) {
      if (cancelled.error().kind() == vellix_core::ErrorKind::AccountNotAvailable) {
        return report_failure(Command::close, cancelled.error(), err);
      }
      return not_flat(order, fmt::format(": {}; nothing was closed", cancelled.error().display()), err);
    }
  }
  if (ibkr && !plan.cancel_first.empty()) {
    // Each cancel answered; the broker's own list must agree before the position goes.
    auto orders = session.handle->get_orders();
    if (!orders) return report_failure(Command::close, orders.error(), err);
    for (const auto& order : *orders) {
      if (!is_working(order)) continue;
      for (const auto& exit : plan.cancel_first) {
        if (order_id(order) == order_id(exit)) return not_flat(order, "; nothing was closed", err);
      }
    }
  }
  if (plan.market_order) {
    const auto& t = *plan.market_order;
    auto answer = session.handle->place_order(t.symbol, std::string(types::side_word(t.side)), t.quantity, "MARKET",
                                              std::nullopt, "DAY", std::nullopt, std::nullopt);
    if (!answer) return report_failure(Command::close, answer.error(), err);
    return print_text_answer(*session.handle, *answer, out, form);
  }
  auto answer = session.handle->close_position_checked(args.position_code, args.symbol);
  if (!answer) return report_failure(Command::close, answer.error(), err);
  const ExitStatus printed = print_answer(answer->answer, out, form);
  if (answer->not_flat) {
    println(err, "{}", *answer->not_flat);
    return ExitStatus::failure;
  }
  return printed;
}

}  // namespace vellix_cli
