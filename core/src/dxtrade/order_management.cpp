// The handle's operations that need the platform to confirm on the push channel before they
// go on: a bracket's exits checked after the fill, protections on a position, a change of a
// working order (cancel, confirmed, then place) and cancelling every working order.
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "base/number_format.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/order_answers.hpp"
#include "dxtrade/order_requests.hpp"
#include "dxtrade/request_answer.hpp"
#include "dxtrade/session.hpp"
#include "dxtrade/ticket_wire.hpp"
#include "records/signed_decimal.hpp"

namespace vellix_core::dxtrade {

namespace {

using Clock = std::chrono::steady_clock;
using platform::HttpMethod;

// How long the platform is given to show a cancel, and a fill or protection it pushes at once.
constexpr auto kCancelBound = std::chrono::seconds(10);
// After a refused cancel, how long the push may take to show the fill that overtook it.
constexpr auto kRefusedCancelLook = std::chrono::seconds(2);
constexpr auto kPushBound = std::chrono::seconds(5);

Error needs_push(std::string_view what) {
  return Error::http(fmt::format("{} needs the push channel open: start the session's streamer first", what),
                     Error::Cause::unsupported);
}

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

double filled_of(const types::Order& o) { return o.filledQuantity.value_or(0.0); }

bool is_filled(const types::Order& o) {
  const std::string status = o.status.value_or("");
  return status == "COMPLETED" || status == "FILLED";
}

std::string price_text(double price) { return format_plain_decimal(price, 8); }

// The position an exit order protects: same symbol, held on the other side of the order.
const types::Position* protected_position(const PushBook::View& view, const types::Order& order) {
  const auto symbol = order_symbol(order);
  if (!symbol) return nullptr;
  const types::Position* position = find_position_by_symbol(view, *symbol);
  if (position == nullptr) return nullptr;
  const double held = position->quantity.value_or(0.0);
  const double ordered = order.quantity.value_or(0.0);
  const bool sells = order.side ? *order.side == "SELL" : ordered < 0;
  return (held > 0 && sells) || (held < 0 && !sells) ? position : nullptr;
}

std::string position_name(const types::Position& p) {
  const std::string code = p.positionKey && p.positionKey->positionCode ? *p.positionKey->positionCode : "?";
  return fmt::format("position {} ({} {})", code, p.symbol.value_or("?"),
                     format_plain_decimal(p.quantity.value_or(0.0), 8));
}

std::string unprotected_note(const PushBook::View& view, const types::Order& order) {
  const types::Position* position = protected_position(view, order);
  return position ? fmt::format("; {} is left unprotected", position_name(*position)) : "";
}

std::optional<std::int64_t> instrument_id_of(const types::Position& p) {
  if (p.positionKey && p.positionKey->instrumentId) return parse_instrument_id(*p.positionKey->instrumentId);
  return std::nullopt;
}

}  // namespace

Result<std::string> DxTradeHandle::send_protections(std::int64_t instrument_id, const std::string& position_code,
                                                    const std::vector<Protection>& protections,
                                                    int price_decimals) {
  const std::string body = protections_body(instrument_id, position_code, protections, price_decimals);
  const std::string url = base_url_ + "/api/positions/protections";
  debug::print_line("[protect] POST {} body={}", url, body);
  return order_answer_or_error(http_, http_.send({HttpMethod::Post, url, auth_headers(), body}),
                               "check `vellix-cli positions --wide` before setting them again",
                               "the position's exits were not changed");
}

std::string DxTradeHandle::check_bracket_exits(const types::OrderTicket& ticket, const broker::OrderAnswer& answer) {
  const std::string attached = ticket.stop_loss && ticket.take_profit ? "stop loss and take profit"
                               : ticket.stop_loss                     ? "stop loss"
                                                                      : "take profit";
  const std::string account = account_id().value_or("");
  if (answer.order_ids.empty() || !book_->streaming()) {
    return fmt::format("; {} attached to the order (not checked: no push channel)", attached);
  }
  const std::string chain = answer.order_ids.front();
  const auto deadline = Clock::now() + kPushBound;
  // The exits take effect on the fill: an entry still working carries them.
  const WaitEnd filled = book_->wait_for(account, deadline, [&](const PushBook::View& v) {
    const types::Order* o = find_order(v, chain);
    return o != nullptr && !is_working(*o);
  });
  const PushBook::View now = book_->view(account);
  const types::Order* order = find_order(now, chain);
  if (filled != WaitEnd::shown || order == nullptr || !is_filled(*order)) {
    return fmt::format("; {} attached to the order, set on the position when it fills", attached);
  }
  const std::optional<types::Instrument> instrument = instrument_of(ticket.symbol);
  const WireDecimals decimals = instrument ? wire_decimals(*instrument) : WireDecimals{};
  const auto shows = [&](const PushBook::View& v) {
    const types::Position* p = find_position_by_symbol(v, ticket.symbol);
    if (p == nullptr) return false;
    return (!ticket.stop_loss || protection_price(p->stopLoss) == ticket.stop_loss) &&
           (!ticket.take_profit || protection_price(p->takeProfit) == ticket.take_profit);
  };
  if (book_->wait_for(account, Clock::now() + std::chrono::seconds(1), shows) == WaitEnd::shown) {
    return fmt::format("; {} on the position", attached);
  }
  const PushBook::View held = book_->view(account);
  const types::Position* position = find_position_by_symbol(held, ticket.symbol);
  if (position == nullptr) return fmt::format("; {} not checked: the platform shows no position in {}", attached, ticket.symbol);
  std::vector<Protection> missing;
  std::vector<std::string> names;
  const std::string quantity = format_plain_decimal(position->quantity.value_or(0.0), decimals.quantity);
  if (ticket.stop_loss && protection_price(position->stopLoss) != ticket.stop_loss) {
    missing.push_back({Protection::Kind::stop_loss, ticket.stop_loss, quantity});
    names.push_back(fmt::format("stop loss {}", price_text(*ticket.stop_loss)));
  }
  if (ticket.take_profit && protection_price(position->takeProfit) != ticket.take_profit) {
    missing.push_back({Protection::Kind::take_profit, ticket.take_profit, quantity});
    names.push_back(fmt::format("take profit {}", price_text(*ticket.take_profit)));
  }
  const std::string what = fmt::format("{}", fmt::join(names, " and "));
  const auto id = instrument_id_of(*position);
  const std::string code = position->positionKey ? position->positionKey->positionCode.value_or("") : "";
  if (!id) return fmt::format("; the platform dropped the {}: {} is UNPROTECTED", what, position_name(*position));
  auto set = send_protections(*id, code, missing, decimals.price);
  if (!set) {
    return fmt::format("; the platform dropped the {} and setting it again failed ({}): {} is UNPROTECTED", what,
                       set.error().text(), position_name(*position));
  }
  return fmt::format("; the platform dropped the {}: set again on {} through the protections request", what,
                     position_name(*position));
}

Result<broker::OrderAnswer> DxTradeHandle::protect_position(const std::string& position_code,
                                                            const std::string& symbol,
                                                            const types::ProtectionChange& change) {
  if (change.empty()) {
    return Error::http("Nothing to change: give a stop loss, a take profit or a removal", Error::Cause::invalid_input);
  }
  if ((change.stop_loss && change.remove_stop_loss) || (change.take_profit && change.remove_take_profit)) {
    return Error::http("A protection cannot be set and removed at once", Error::Cause::invalid_input);
  }
  for (const auto& [name, value] : {std::pair{"Stop loss", change.stop_loss}, std::pair{"Take profit", change.take_profit}}) {
    if (value && !(std::isfinite(*value) && *value > 0)) {
      return Error::http(fmt::format("{} must be a positive price, not {}", name, format_double(*value)),
                         Error::Cause::invalid_input);
    }
  }
  const std::string account = account_id().value_or("");
  const PushBook::View view = book_->view(account);
  const types::Position* position = find_position_by_code(view, position_code);
  if (position == nullptr) {
    return Error::http(fmt::format("No open position {} on account {}", position_code, account), Error::Cause::not_found);
  }
  const std::optional<types::Instrument> instrument = instrument_of(symbol);
  const WireDecimals decimals = instrument ? wire_decimals(*instrument) : WireDecimals{};
  const double held = position->quantity.value_or(0.0);
  // Which side of the market each exit must sit on is the platform's to judge against its
  // own price; the decimals are ours, so that what is sent is what was asked.
  types::OrderTicket probe;
  probe.symbol = symbol;
  probe.quantity = std::fabs(held);
  probe.stop_loss = change.stop_loss;
  probe.take_profit = change.take_profit;
  if (instrument) {
    if (auto fault = instrument_fault(probe, *instrument)) return Error::http(*fault, Error::Cause::invalid_input);
  }
  auto id = instrument_id_of(*position);
  if (!id && instrument && instrument->id) id = parse_instrument_id(*instrument->id);
  if (!id) {
    return Error::http(fmt::format("Position {} names no instrument id", position_code), Error::Cause::invalid_input);
  }
  const std::string quantity = format_plain_decimal(held, decimals.quantity);
  std::vector<Protection> orders;
  std::vector<std::string> said;
  if (change.stop_loss || change.remove_stop_loss) {
    orders.push_back({Protection::Kind::stop_loss, change.stop_loss, quantity});
    said.push_back(change.stop_loss ? fmt::format("stop loss {}", price_text(*change.stop_loss)) : "stop loss removed");
  }
  if (change.take_profit || change.remove_take_profit) {
    orders.push_back({Protection::Kind::take_profit, change.take_profit, quantity});
    said.push_back(change.take_profit ? fmt::format("take profit {}", price_text(*change.take_profit))
                                      : "take profit removed");
  }
  auto sent = send_protections(*id, position_code, orders, decimals.price);
  if (!sent) return std::move(sent).error();
  broker::OrderAnswer answer;
  answer.raw_json = *sent;
  const std::string what = fmt::format("{}", fmt::join(said, ", "));
  const auto shows = [&](const PushBook::View& v) {
    const types::Position* p = find_position_by_code(v, position_code);
    if (p == nullptr) return false;
    const auto matches = [](const std::optional<boost::json::value>& pushed, std::optional<double> wanted, bool removed,
                            bool asked) {
      if (!asked) return true;
      return removed ? !protection_price(pushed).has_value() : protection_price(pushed) == wanted;
    };
    return matches(p->stopLoss, change.stop_loss, change.remove_stop_loss, change.stop_loss || change.remove_stop_loss) &&
           matches(p->takeProfit, change.take_profit, change.remove_take_profit,
                   change.take_profit || change.remove_take_profit);
  };
  if (!book_->streaming()) {
    answer.text = fmt::format("Position {}: {} sent", position_code, what);
  } else if (book_->wait_for(account, Clock::now() + kPushBound, shows) == WaitEnd::shown) {
    answer.text = fmt::format("Position {}: {}", position_code, what);
  } else {
    answer.text = fmt::format("Position {}: {} sent, but the platform has not shown it on the position", position_code, what);
  }
  return answer;
}

Result<broker::OrderAnswer> DxTradeHandle::modify_order(const std::string& account_id,
                                                        const std::string& order_chain_id,
                                                        const types::OrderChange& change) {
  if (!all_digits(order_chain_id)) {
    return Error::http(fmt::format("Order id must be digits, not {}", order_chain_id), Error::Cause::invalid_input);
  }
  if (change.empty()) return Error::http("Nothing to change", Error::Cause::invalid_input);
  if (!book_->streaming()) return needs_push("Changing an order");
  const PushBook::View before = book_->view(account_id);
  const types::Order* found = find_order(before, order_chain_id);
  if (found == nullptr) {
    return Error::http(fmt::format("Order {} is not among account {}'s orders", order_chain_id, account_id),
                       Error::Cause::not_found);
  }
  const types::Order order = *found;
  if (!is_working(order)) {
    return Error::http(fmt::format("Order {} is {}: there is nothing to change", order_chain_id,
                                   order.status.value_or("final")),
                       Error::Cause::refused);
  }
  // The replacement is vetted in full before the cancel: a change that could not be placed
  // must not cost the trader the working order.
  auto replacement = ticket_from_order(order, change);
  if (!replacement) return std::move(replacement).error();
  auto decimals = vet_ticket(*replacement);
  if (!decimals) return std::move(decimals).error();

  const double filled_before = filled_of(order);
  // The replacement's turn is taken before the cancel goes: once the working order is gone,
  // no new order may keep its replacement waiting.
  broker::PacedRequest replacement_turn(pacing());
  auto cancelled = cancel_order(account_id, order_chain_id);
  if (!cancelled) {
    // A fill that overtook the cancel gets the cancel refused; the push then shows the fill,
    // which is what the trader must hear, not a bare refusal.
    if (cancelled.error().cause() != Error::Cause::refused) return std::move(cancelled).error();
    book_->wait_for(account_id, Clock::now() + kRefusedCancelLook, [&](const PushBook::View& v) {
      const types::Order* o = find_order(v, order_chain_id);
      return o != nullptr && filled_of(*o) > filled_before;
    });
    const PushBook::View seen = book_->view(account_id);
    const types::Order* now = find_order(seen, order_chain_id);
    if (now == nullptr || filled_of(*now) <= filled_before) return std::move(cancelled).error();
    broker::OrderAnswer answer;
    answer.text = is_filled(*now)
                      ? fmt::format("Order {} filled before it could be cancelled: nothing was placed", order_chain_id)
                      : fmt::format("Order {} was partly filled ({} of {}) and the cancel was refused: nothing was "
                                    "placed, and the rest may still be working",
                                    order_chain_id, format_plain_decimal(filled_of(*now), 8),
                                    format_plain_decimal(std::fabs(now->quantity.value_or(0.0)), 8));
    return answer;
  }

  const WaitEnd end = book_->wait_for(account_id, Clock::now() + kCancelBound, [&](const PushBook::View& v) {
    const types::Order* o = find_order(v, order_chain_id);
    return o != nullptr && (!is_working(*o) || filled_of(*o) > filled_before);
  });
  const PushBook::View after = book_->view(account_id);
  if (end == WaitEnd::closed || end == WaitEnd::not_streaming) {
    return Error::http(fmt::format("The connection was lost during the change: order {} cancelled, not replaced{}",
                                   order_chain_id, unprotected_note(after, order)),
                       Error::Cause::disconnected);
  }
  if (end == WaitEnd::timed_out) {
    return Error::http(fmt::format("Order {}: the platform did not show the cancel within {} s; nothing was placed, "
                                   "and the order may still be working",
                                   order_chain_id, kCancelBound.count()),
                       Error::Cause::timed_out);
  }
  const types::Order& now = *find_order(after, order_chain_id);
  broker::OrderAnswer answer;
  if (is_filled(now)) {
    answer.text = fmt::format("Order {} filled before it could be cancelled: nothing was placed", order_chain_id);
    return answer;
  }
  if (filled_of(now) > filled_before) {
    answer.text = fmt::format("Order {} was partly filled ({} of {}) before the cancel took the rest: nothing was placed",
                              order_chain_id, format_plain_decimal(filled_of(now), 8),
                              format_plain_decimal(std::fabs(now.quantity.value_or(0.0)), 8));
    return answer;
  }
  if (now.status.value_or("") != "CANCELED") {
    answer.text = fmt::format("Order {} ended {} instead of cancelled: nothing was placed", order_chain_id,
                              now.status.value_or("?"));
    return answer;
  }
  replacement_turn.await();
  auto placed = send_vetted(*replacement, *decimals);
  if (!placed && placed.error().cause() == Error::Cause::timed_out) {
    // The replacement may be working: saying "not replaced" would invite a second one.
    return Error::http(fmt::format("Order {} cancelled; its replacement's {}", order_chain_id, placed.error().text()),
                       Error::Cause::timed_out);
  }
  if (!placed) {
    return Error::http(fmt::format("Order {} cancelled, not replaced: {}{}", order_chain_id, placed.error().text(),
                                   unprotected_note(after, order)),
                       placed.error().cause());
  }
  answer = order_answer(*placed);
  answer.text = answer.order_ids.empty()
                    ? fmt::format("Order {} cancelled and replaced", order_chain_id)
                    : fmt::format("Order {} cancelled and replaced by order {}", order_chain_id, answer.order_ids.front());
  return answer;
}

Result<broker::CancelAllAnswer> DxTradeHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  if (!book_->streaming()) return needs_push("Cancelling every order");
  const std::string account = account_id().value_or("");
  const PushBook::View view = book_->view(account);
  std::vector<types::Order> targets;
  for (const auto& o : view.orders) {
    if (is_working(o) && (!symbol || order_symbol(o) == symbol)) targets.push_back(o);
  }
  broker::CancelAllAnswer answer;
  std::vector<types::Order> sent;
  const auto pacing = this->pacing();
  for (const auto& o : targets) {
    const std::string chain = o.orderChainId.value_or(o.orderId.value_or(""));
    // The first cancel's turn was the operation's own.
    if (&o != &targets.front()) broker::PacedRequest(pacing).await();
    auto cancelled = cancel_order(account, chain);
    if (cancelled) {
      sent.push_back(o);
    } else {
      answer.remaining.push_back({chain, describe_order(o), cancelled.error().text()});
    }
  }
  const auto chain_of = [](const types::Order& o) { return o.orderChainId.value_or(o.orderId.value_or("")); };
  const WaitEnd end = book_->wait_for(account, Clock::now() + kCancelBound, [&](const PushBook::View& v) {
    for (const auto& o : sent) {
      const types::Order* now = find_order(v, chain_of(o));
      if (now != nullptr && is_working(*now)) return false;
    }
    return true;
  });
  const PushBook::View after = book_->view(account);
  for (const auto& o : sent) {
    const std::string chain = chain_of(o);
    const types::Order* now = find_order(after, chain);
    const std::string description = describe_order(o);
    if (now == nullptr || now->status.value_or("") == "CANCELED") {
      answer.cancelled.push_back(fmt::format("{} {}", chain, description));
    } else if (is_filled(*now)) {
      answer.remaining.push_back({chain, description, "filled before the cancel reached it"});
    } else if (!is_working(*now)) {
      answer.remaining.push_back({chain, description, fmt::format("ended {}", now->status.value_or("?"))});
    } else {
      answer.remaining.push_back({chain, description,
                                  end == WaitEnd::timed_out
                                      ? fmt::format("the platform did not show the cancel within {} s", kCancelBound.count())
                                      : std::string("the connection was lost before the platform showed the cancel")});
    }
  }
  return answer;
}

}  // namespace vellix_core::dxtrade
