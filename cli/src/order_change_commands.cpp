// Changes to what is already working. The old values shown come from the session's own lists:
// the broker's last word on the order or position, the one the change is made against.
#include "order_change_commands.hpp"

#include <optional>
#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "broker/protection.hpp"
#include "command_result.hpp"
#include "push_drain.hpp"
#include "risk_figures.hpp"

namespace vellix_cli {

namespace {

namespace types = vellix_core::types;
namespace bj = boost::json;
using vellix_core::broker::CancelAllAnswer;
using vellix_core::broker::is_working;
using vellix_core::broker::order_words;
using vellix_core::broker::position_protection;

std::string current_account(const vellix_core::broker::BrokerSession& session) {
  return session.state.current_account_id().value_or("?");
}

std::string number(std::optional<double> value) {
  return value ? fmt::format("{}", *value) : std::string("none");
}

std::string change_line(std::string_view name, std::optional<double> old_value, double new_value) {
  return summary_line(name, fmt::format("{} → {}", number(old_value), new_value));
}

const types::Order* find_order(const std::vector<types::Order>& orders, const std::string& id) {
  for (const auto& order : orders) {
    if (order.orderChainId == id || (!order.orderChainId && order.orderId == id)) return &order;
  }
  return nullptr;
}

const types::Position* find_position(const std::vector<types::Position>& positions,
                                     const std::string& code, const std::string& symbol) {
  for (const auto& position : positions) {
    const bool code_matches = position.positionKey && position.positionKey->positionCode == code;
    const bool symbol_matches = !position.symbol || *position.symbol == symbol;
    if (code_matches && symbol_matches) return &position;
  }
  return nullptr;
}

// The first leg carries what the platform will execute when it reports legs.
std::optional<double> order_quantity(const types::Order& order) {
  if (order.legs && !order.legs->empty() && order.legs->front().quantity) return order.legs->front().quantity;
  return order.quantity;
}
std::optional<double> order_limit(const types::Order& order) {
  if (order.legs && !order.legs->empty() && order.legs->front().price) return order.legs->front().price;
  return order.limitPrice;
}

void print_cancel_all(const CancelAllAnswer& answer, const std::vector<types::Order>& orders, Output& out,
                      OutputForm form) {
  if (form == OutputForm::json) {
    bj::array cancelled;
    for (const auto& id : answer.cancelled) cancelled.emplace_back(id);
    bj::array remaining;
    for (const auto& r : answer.remaining) {
      remaining.emplace_back(bj::object{
          {"orderId", r.order_id}, {"description", r.description}, {"reason", r.reason}});
    }
    bj::object body;
    body.emplace("cancelled", std::move(cancelled));
    body.emplace("remaining", std::move(remaining));
    print_json(bj::object{{"answer", std::move(body)}}, out);
    return;
  }
  if (answer.cancelled.empty() && answer.remaining.empty()) println(out, "No working orders.");
  for (const auto& id : answer.cancelled) println(out, "Cancelled: order {}", id);
  for (const auto& r : answer.remaining) println(out, "{}", not_flat_line(r, find_order(orders, r.order_id)));
}

}  // namespace

std::optional<std::unique_ptr<PushDrain>> open_push(Command command, vellix_core::broker::BrokerSession& session,
                                                    Output& err) {
  if (!needs_push_for_orders(*session.handle)) return std::unique_ptr<PushDrain>();
  auto drain = PushDrain::start(session);
  if (!drain) {
    report_failure(command, drain.error(), err);
    return std::nullopt;
  }
  return std::move(*drain);
}

std::string not_flat_line(const CancelAllAnswer::Remaining& r, const types::Order* order) {
  const std::string named = r.description.empty()
                                ? fmt::format("order {}", r.order_id)
                                : fmt::format("order {} ({})", r.order_id, r.description);
  if (order && order->placedByOtherClient.value_or(false) && order->clientId) {
    return fmt::format("Not flat: {} placed by client {} is still working", named, *order->clientId);
  }
  if (r.reason.empty()) return fmt::format("Not flat: {} is still working", named);
  return fmt::format("Not flat: {} is still working ({})", named, r.reason);
}

std::string modify_summary(const ModifyArgs& args, const types::Order* order) {
  const types::OrderChange& c = args.change;
  std::string text = "Change to send:\n";
  text += summary_line("Account", args.account_id);
  text += summary_line("Order chain", args.order_chain_id);
  text += summary_line("Order", order ? order_words(*order) : "not among this session's orders");
  auto old = [order](auto field) { return order ? field(*order) : std::optional<double>(); };
  if (c.limit_price) text += change_line("Price", old(order_limit), *c.limit_price);
  if (c.stop_price) {
    text += change_line("Stop price", old([](const types::Order& o) { return o.stopPrice; }), *c.stop_price);
  }
  if (c.trail_amount) {
    text += change_line("Trailing amount", old([](const types::Order& o) { return o.trailingAmount; }),
                        *c.trail_amount);
  }
  if (c.trail_percent) {
    text += change_line("Trailing percent", old([](const types::Order& o) { return o.trailingPercent; }),
                        *c.trail_percent);
  }
  if (c.quantity) text += change_line("Quantity", old(order_quantity), *c.quantity);
  return text;
}

std::string protect_summary(const ProtectArgs& args, std::string_view account,
                            const types::Position* position, const std::vector<types::Order>& orders) {
  vellix_core::broker::ExitPrices exits;
  if (position) exits = vellix_core::broker::exit_prices(position_protection(orders, *position));
  const std::optional<double> stop_loss = exits.stop_loss;
  const std::optional<double> take_profit = exits.take_profit;
  const types::ProtectionChange& c = args.change;
  std::string text = "Protection to send:\n";
  text += summary_line("Account", account);
  text += summary_line("Position code", args.position_code);
  text += summary_line("Symbol", args.symbol);
  if (position && position->quantity) text += summary_line("Position", fmt::format("{}", *position->quantity));
  if (c.stop_loss) text += change_line("Stop loss", stop_loss, *c.stop_loss);
  if (c.remove_stop_loss) text += summary_line("Stop loss", fmt::format("{} → removed", number(stop_loss)));
  if (c.take_profit) text += change_line("Take profit", take_profit, *c.take_profit);
  if (c.remove_take_profit) {
    text += summary_line("Take profit", fmt::format("{} → removed", number(take_profit)));
  }
  return text;
}

ExitStatus modify_command(const ModifyArgs& args, vellix_core::broker::BrokerSession& session,
                          const Confirmation& confirmation, Output& out, Output& err,
                          OutputForm form) {
  const types::Order* order = find_order(session.state.orders, args.order_chain_id);
  if (!confirm(modify_summary(args, order), confirmation, err)) return ExitStatus::failure;
  const bool priced = args.change.limit_price || args.change.stop_price;
  const auto symbol = order ? vellix_core::broker::order_instrument(*order) : std::nullopt;
  auto figures = await_risk_figures(Command::modify, session, symbol, priced, err);
  if (!figures) return ExitStatus::failure;
  auto push = open_push(Command::modify, session, err);
  if (!push) return ExitStatus::failure;
  auto answer = session.handle->modify_order(args.account_id, args.order_chain_id, args.change);
  if (!answer) return report_failure(Command::modify, answer.error(), err);
  return print_order_answer(*answer, out, form);
}

ExitStatus protect_command(const ProtectArgs& args, vellix_core::broker::BrokerSession& session,
                           const Confirmation& confirmation, Output& out, Output& err,
                           OutputForm form) {
  const types::Position* position =
      find_position(session.state.positions, args.position_code, args.symbol);
  if (!confirm(protect_summary(args, current_account(session), position, session.state.orders),
               confirmation, err)) {
    return ExitStatus::failure;
  }
  auto push = open_push(Command::protect, session, err);
  if (!push) return ExitStatus::failure;
  auto answer = session.handle->protect_position(args.position_code, args.symbol, args.change);
  if (!answer) return report_failure(Command::protect, answer.error(), err);
  return print_order_answer(*answer, out, form);
}

ExitStatus cancel_all_command(const CancelAllArgs& args,
                              vellix_core::broker::BrokerSession& session,
                              const Confirmation& confirmation, Output& out, Output& err,
                              OutputForm form) {
  std::string summary = "Cancel of every working order to send:\n";
  summary += summary_line("Account", current_account(session));
  summary += summary_line("Symbol", args.symbol.value_or("all"));
  for (const auto& order : session.state.orders) {
    if (!is_working(order) || (args.symbol && vellix_core::broker::order_instrument(order) != *args.symbol)) continue;
    summary += summary_line("Order", fmt::format("{} {}", order.orderChainId.value_or(order.orderId.value_or("?")),
                                                 order_words(order)));
  }
  if (!confirm(summary, confirmation, err)) return ExitStatus::failure;
  auto push = open_push(Command::cancel_all, session, err);
  if (!push) return ExitStatus::failure;
  auto answer = session.handle->cancel_all_orders(args.symbol);
  if (!answer) return report_failure(Command::cancel_all, answer.error(), err);
  print_cancel_all(*answer, session.state.orders, out, form);
  if (!out.ok() || !answer->remaining.empty()) return ExitStatus::failure;
  return ExitStatus::success;
}

}  // namespace vellix_cli
