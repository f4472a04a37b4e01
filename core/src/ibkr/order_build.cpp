#include "ibkr/order_build.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/number_format.hpp"

namespace vellix_core::ibkr {

namespace {

using vellix_core::types::OrderType;

Error refused_input(std::string text) { return Error::config(std::move(text), Error::Cause::invalid_input); }

vellix_core::types::DecimalsRule rule_of(const WireRules& rules) {
  return rules.from_contract ? vellix_core::types::DecimalsRule::refuse_rounding
                             : vellix_core::types::DecimalsRule::refuse_zero;
}

Result<void> refused_fault(const std::optional<vellix_core::types::TicketFault>& fault) {
  if (fault) return refused_input(fault->text);
  return ok();
}

bool same_amount(std::optional<double> a, std::optional<double> b) {
  if (!a || !b) return a.has_value() == b.has_value();
  return std::fabs(*a - *b) <= 1e-9 * std::max(1.0, std::fabs(*b));
}

bool is_stop(const std::string& type) { return type == "STP" || type == "STP LMT"; }
bool is_trail(const std::string& type) { return type == "TRAIL" || type == "TRAIL LIMIT"; }

}  // namespace

void write_with(tws::Order& order, const vellix_core::types::AmountDecimals& decimals) {
  order.price_decimals = decimals.price;
  order.quantity_decimals = decimals.quantity;
}

Result<void> check_wire_amounts(const vellix_core::types::OrderTicket& ticket, const WireRules& rules) {
  return refused_fault(vellix_core::types::wire_amount_fault(ticket, rules.decimals, "TWS", rule_of(rules)));
}

Result<void> check_wire_amounts(const vellix_core::types::OrderChange& change, const WireRules& rules) {
  return refused_fault(vellix_core::types::wire_amount_fault(change, rules.decimals, "TWS", rule_of(rules)));
}

Result<std::string> tws_time_in_force(vellix_core::types::TimeInForce tif) {
  switch (tif) {
    case vellix_core::types::TimeInForce::Day: return std::string("DAY");
    case vellix_core::types::TimeInForce::Gtc: return std::string("GTC");
    case vellix_core::types::TimeInForce::Ioc: return std::string("IOC");
    // FOK goes out as FOK: a product that does not take it gets TWS's refusal, which is
    // better than a day order that may rest and fill later.
    case vellix_core::types::TimeInForce::Fok: return std::string("FOK");
    case vellix_core::types::TimeInForce::Gtd: break;
  }
  return Error::config("Unsupported time in force: GTD", Error::Cause::unsupported);
}

Result<tws::Order> order_from_ticket(const vellix_core::types::OrderTicket& t, const std::string& account,
                                     const WireRules& rules) {
  auto tif = tws_time_in_force(t.time_in_force);
  if (!tif) return std::move(tif).error();
  if (auto checked = check_wire_amounts(t, rules); !checked) return std::move(checked).error();
  tws::Order o;
  o.action = std::string(vellix_core::types::side_word(t.side));
  o.total_quantity = t.quantity;
  o.order_type = std::string(vellix_core::types::tws_order_type(t.type));
  o.tif = std::move(*tif);
  o.account = account;
  write_with(o, rules.decimals);
  switch (t.type) {
    case OrderType::Market: break;
    case OrderType::Limit: o.lmt_price = t.limit_price; break;
    case OrderType::Stop: o.aux_price = t.stop_price; break;
    case OrderType::StopLimit:
      o.lmt_price = t.limit_price;
      o.aux_price = t.stop_price;
      break;
    case OrderType::Trail:
    case OrderType::TrailLimit:
      // The amount in auxPrice or the percent in trailingPercent, never both.
      o.aux_price = t.trail_amount;
      o.trailing_percent = t.trail_percent;
      o.trail_stop_price = t.stop_price;
      if (t.type == OrderType::TrailLimit) o.lmt_price_offset = t.limit_offset;
      break;
  }
  return o;
}

tws::Order exit_order(const std::string& action, double quantity, const std::string& type, double price,
                      const std::string& tif, const std::string& account,
                      const vellix_core::types::AmountDecimals& decimals) {
  tws::Order o;
  o.action = action;
  o.total_quantity = quantity;
  o.order_type = type;
  if (type == "LMT") {
    o.lmt_price = price;
  } else {
    o.aux_price = price;
  }
  o.tif = tif;
  o.account = account;
  write_with(o, decimals);
  return o;
}

Result<BracketExits> bracket_exits(const vellix_core::types::OrderTicket& t, const std::string& account,
                                   const WireRules& rules) {
  if (t.type != OrderType::Limit && t.type != OrderType::Market && t.type != OrderType::Stop) {
    return Error::config(fmt::format("A bracket on IBKR takes a LIMIT, MARKET or STOP entry, not {}",
                                     vellix_core::types::order_type_word(t.type)),
                         Error::Cause::unsupported);
  }
  // A DAY stop does not survive the night: the exits say their time in force explicitly.
  auto tif = tws_time_in_force(t.exits_time_in_force());
  if (!tif) return std::move(tif).error();
  const std::string action(vellix_core::types::side_word(vellix_core::types::opposite(t.side)));
  BracketExits exits;
  if (t.take_profit) exits.take_profit = exit_order(action, t.quantity, "LMT", *t.take_profit, *tif, account, rules.decimals);
  if (t.stop_loss) exits.stop_loss = exit_order(action, t.quantity, "STP", *t.stop_loss, *tif, account, rules.decimals);
  for (auto* exit : {&exits.take_profit, &exits.stop_loss}) {
    if (*exit) (*exit)->transmit = false;
  }
  return exits;
}

Result<tws::Order> changed_order(const tws::Order& last, const vellix_core::types::OrderChange& change,
                                 const WireRules& rules) {
  if (change.empty()) return refused_input("Nothing to change: give a price, a stop price, a trail or a quantity");
  for (const auto& [field, value] :
       {std::pair<const char*, std::optional<double>>{"quantity", change.quantity},
        {"limit price", change.limit_price}, {"stop price", change.stop_price},
        {"trailing amount", change.trail_amount}, {"trailing percent", change.trail_percent}}) {
    if (value && (!std::isfinite(*value) || *value <= 0)) {
      return refused_input(fmt::format("The {} must be a positive number, not {}", field, format_double(*value)));
    }
  }
  if (auto checked = check_wire_amounts(change, rules); !checked) return std::move(checked).error();
  if (change.trail_amount && change.trail_percent) {
    return refused_input("A trailing order takes a trailing amount or a trailing percent, not both");
  }
  const std::string& type = last.order_type;
  tws::Order o = last;
  write_with(o, rules.decimals);
  o.transmit = true;
  if (change.limit_price) {
    if (type != "LMT" && type != "STP LMT") {
      return refused_input(fmt::format("A {} order carries no limit price", type));
    }
    o.lmt_price = change.limit_price;
  }
  if (change.stop_price) {
    if (is_stop(type)) {
      o.aux_price = change.stop_price;
    } else if (is_trail(type)) {
      o.trail_stop_price = change.stop_price;
    } else {
      return refused_input(fmt::format("A {} order carries no stop price", type));
    }
  }
  if (change.trail_amount || change.trail_percent) {
    if (!is_trail(type)) return refused_input(fmt::format("A {} order carries no trailing amount", type));
    o.aux_price = change.trail_amount;
    o.trailing_percent = change.trail_percent;
  }
  if (change.quantity) o.total_quantity = *change.quantity;
  // The fields not asked for go out as TWS reported them: one the contract's decimals would
  // round (an order placed elsewhere) keeps the wire's most, never a silently changed size.
  if (!fits_decimals(o.total_quantity, o.quantity_decimals)) o.quantity_decimals = kWireDecimals;
  for (const auto& price : {o.lmt_price, o.aux_price, o.trail_stop_price, o.lmt_price_offset}) {
    if (price && !fits_decimals(*price, o.price_decimals)) o.price_decimals = kWireDecimals;
  }
  return o;
}

bool carries_change(const tws::Order& reported, const tws::Order& sent, const vellix_core::types::OrderChange& change) {
  if (change.quantity && !same_amount(reported.total_quantity, sent.total_quantity)) return false;
  if (change.limit_price && !same_amount(reported.lmt_price, sent.lmt_price)) return false;
  if (change.stop_price) {
    const bool trail = is_trail(sent.order_type);
    if (!same_amount(trail ? reported.trail_stop_price : reported.aux_price,
                     trail ? sent.trail_stop_price : sent.aux_price)) {
      return false;
    }
  }
  if (change.trail_amount && !same_amount(reported.aux_price, sent.aux_price)) return false;
  if (change.trail_percent && !same_amount(reported.trailing_percent, sent.trailing_percent)) return false;
  return true;
}

std::string describe_order(const tws::OpenOrder& open) {
  const tws::Order& o = open.order;
  const auto type = vellix_core::types::order_type_from_tws(o.order_type);
  std::string text = fmt::format("{} {} {} {}", o.action, format_plain_decimal(o.total_quantity, kWireDecimals),
                                 open.contract.symbol, type ? vellix_core::types::order_type_word(*type) : o.order_type);
  std::optional<double> price = is_stop(o.order_type) ? o.aux_price : o.lmt_price;
  if (is_trail(o.order_type)) price = o.trail_stop_price;
  if (price) text += fmt::format(" {:.2f}", *price);
  return text;
}

}  // namespace vellix_core::ibkr
