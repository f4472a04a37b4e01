#include "risk/order_check.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "broker/protection.hpp"
#include "risk/figures.hpp"
#include "risk/increments.hpp"
#include "risk/money_text.hpp"
#include "risk/risk_rule.hpp"

namespace vellix_core::risk {
namespace {

using types::OrderSide;
using types::OrderTicket;
using types::OrderType;

// Quantities are decimals that arrive through doubles: a hair's difference is no difference.
constexpr double kQuantityTolerance = 1e-9;

std::optional<std::string> symbol_of(const types::Position& position) {
  if (position.symbol) return position.symbol;
  if (position.positionKey) return position.positionKey->positionCode;
  return std::nullopt;
}

// Long is positive: every position of the symbol together.
double net_position(const AccountView& view, const std::string& symbol) {
  double net = 0.0;
  for (const auto& position : view.positions) {
    if (symbol_of(position) == symbol) net += position.quantity.value_or(0.0);
  }
  return net;
}

double signed_side(OrderSide side) { return side == OrderSide::Buy ? 1.0 : -1.0; }

// What of the order may still fill.
double open_quantity(const types::Order& order) {
  if (order.remainingQuantity) return std::fabs(*order.remainingQuantity);
  std::optional<double> quantity = order.quantity;
  if (!quantity && order.legs && !order.legs->empty()) quantity = order.legs->front().quantity;
  if (!quantity) return 0.0;
  return std::max(0.0, std::fabs(*quantity) - std::fabs(order.filledQuantity.value_or(0.0)));
}

// The working exits of the symbol's net position, as its protection defines them.
std::vector<types::Order> exits_of(const AccountView& view, const std::string& symbol) {
  types::Position net;
  net.symbol = symbol;
  net.quantity = net_position(view, symbol);
  return broker::position_protection(view.orders, net).orders;
}

bool same_order(const types::Order& a, const types::Order& b) {
  if (a.orderId && b.orderId) return *a.orderId == *b.orderId;
  return a == b;
}

bool is_exit_of_account(const AccountView& view, const types::Order& order) {
  const auto symbol = broker::order_instrument(order);
  if (!symbol) return false;
  for (const auto& exit : exits_of(view, *symbol)) {
    if (same_order(exit, order)) return true;
  }
  return false;
}

// Reduces only if the position covers the quantity beside the exits already working on that
// side: long 100 with a working SELL 100 stop, another SELL 100 opens a short.
bool is_reducing(const AccountView& view, const std::string& symbol, OrderSide side, double quantity) {
  const double net = net_position(view, symbol);
  if (net == 0.0 || (net > 0.0) == (side == OrderSide::Buy)) return false;
  double working_exits = 0.0;
  for (const auto& exit : exits_of(view, symbol)) working_exits += open_quantity(exit);
  return quantity + working_exits <= std::fabs(net) + kQuantityTolerance;
}

bool is_stop_type(OrderType type) {
  return type == OrderType::Stop || type == OrderType::StopLimit || types::is_trailing(type);
}

const types::Instrument* instrument_of(const AccountView& view, const std::string& symbol) {
  auto found = view.instruments.find(symbol);
  return found == view.instruments.end() ? nullptr : &found->second;
}

double multiplier_of(const AccountView& view, const std::string& symbol) {
  const auto* instrument = instrument_of(view, symbol);
  if (instrument && instrument->multiplier && std::isfinite(*instrument->multiplier) && *instrument->multiplier > 0) {
    return *instrument->multiplier;
  }
  return 1.0;
}

// A live quote: both sides, not delayed, and recent; else why not.
struct LiveMid {
  std::optional<double> mid;
  std::string missing;  // "there is none", "it is delayed", "it is stale"
};

LiveMid live_mid(const AccountView& view, const std::string& symbol, std::int64_t now_ms) {
  auto found = view.quotes.find(symbol);
  if (found == view.quotes.end()) return {std::nullopt, "there is none"};
  const auto& quote = found->second.quote;
  if (quote.delayed.value_or(false)) return {std::nullopt, "it is delayed"};
  if (now_ms - found->second.received_ms > kQuoteLiveFor.count()) return {std::nullopt, "it is stale"};
  if (!quote.bid || !quote.ask || !(*quote.bid > 0.0) || !(*quote.ask > 0.0)) {
    return {std::nullopt, "it has no bid and ask"};
  }
  return {(*quote.bid + *quote.ask) / 2.0, {}};
}

// The price an order's value is reckoned at: its own, else what it would pay or get now (the
// ask of a buy, the bid of a sell), else the last trade.
std::optional<double> value_price(const AccountView& view, const OrderTicket& ticket, std::int64_t now_ms) {
  if (types::needs_limit_price(ticket.type) && ticket.limit_price) return ticket.limit_price;
  if (ticket.stop_price) return ticket.stop_price;
  auto found = view.quotes.find(ticket.symbol);
  if (found == view.quotes.end()) return std::nullopt;
  const auto& quote = found->second.quote;
  const auto& side = ticket.side == OrderSide::Buy ? quote.ask : quote.bid;
  if (live_mid(view, ticket.symbol, now_ms).mid && side && *side > 0.0) return side;
  if (quote.last && *quote.last > 0.0) return quote.last;
  return std::nullopt;
}

Result<void> refuse(const std::string& why) { return risk_refusal(why); }

struct NamedPrice {
  std::string_view what;
  double price;
};

std::vector<NamedPrice> ticket_prices(const OrderTicket& ticket, bool with_exits) {
  std::vector<NamedPrice> prices;
  if (ticket.limit_price) prices.push_back({"limit price", *ticket.limit_price});
  if (ticket.stop_price) prices.push_back({"stop price", *ticket.stop_price});
  if (with_exits && ticket.take_profit) prices.push_back({"take profit", *ticket.take_profit});
  if (with_exits && ticket.stop_loss) prices.push_back({"stop loss", *ticket.stop_loss});
  return prices;
}

Result<void> check_increments(const AccountView& view, const OrderTicket& ticket, bool check_quantity) {
  const auto* instrument = instrument_of(view, ticket.symbol);
  if (instrument == nullptr) return ok();
  if (check_quantity) {
    if (auto off = quantity_off_increment(*instrument, ticket.symbol, ticket.quantity)) return refuse(*off);
  }
  for (const auto& named : ticket_prices(ticket, true)) {
    if (auto off = price_off_increment(*instrument, ticket.symbol, named.what, named.price)) return refuse(*off);
  }
  return ok();
}

Result<void> check_day_loss(const config::RiskConfig& limits, const AccountView& view) {
  if (view.lock) {
    return refuse(fmt::format("{}; only orders that reduce a position are accepted until {}", view.lock->reason,
                              view.lock->until));
  }
  if (!limits.max_daily_loss) return ok();
  if (!view.day_pnl) {
    return refuse(fmt::format(
        "the day's P&L has not arrived from the broker and {} {} is set; only orders that reduce a position are "
        "accepted until it does",
        rule_key(RiskRule::max_daily_loss), money_text(*limits.max_daily_loss)));
  }
  const double loss = -*view.day_pnl;
  if (loss >= *limits.max_daily_loss) {
    return refuse(fmt::format("the day's loss {} has reached {} {}; only orders that reduce a position are accepted",
                              money_text(loss), rule_key(RiskRule::max_daily_loss),
                              money_text(*limits.max_daily_loss)));
  }
  return ok();
}

// The caps of one order and of the symbol's position; `working` is the view's working orders
// less the one being changed.
Result<void> check_caps(const config::RiskConfig& limits, const AccountView& view,
                        const std::vector<types::Order>& working, const OrderTicket& ticket, std::int64_t now_ms) {
  const std::string& symbol = ticket.symbol;
  if (limits.max_order_quantity && ticket.quantity > *limits.max_order_quantity) {
    return refuse(fmt::format("the order's quantity {} is above {} {}", amount_text(ticket.quantity),
                              rule_key(RiskRule::max_order_quantity), amount_text(*limits.max_order_quantity)));
  }
  const auto price = value_price(view, ticket, now_ms);
  const double multiplier = multiplier_of(view, symbol);
  if (limits.max_order_value) {
    if (!price) {
      return refuse(fmt::format("the order's value is not known without a quote of {} and {} {} is set", symbol,
                                rule_key(RiskRule::max_order_value), money_text(*limits.max_order_value)));
    }
    const double value = ticket.quantity * *price * multiplier;
    if (value > *limits.max_order_value) {
      return refuse(fmt::format("the order's value {} is above {} {}", money_text(value),
                                rule_key(RiskRule::max_order_value), money_text(*limits.max_order_value)));
    }
  }
  if (limits.max_position_quantity || limits.max_position_value) {
    const double sign = signed_side(ticket.side);
    double same_side = 0.0;
    for (const auto& order : working) {
      if (!broker::is_working(order) || broker::order_instrument(order) != symbol) continue;
      if (broker::order_side(order) != types::side_word(ticket.side)) continue;
      same_side += open_quantity(order);
    }
    const double projected = std::fabs(net_position(view, symbol) + sign * (ticket.quantity + same_side));
    const std::string context =
        fmt::format("the position in {} would be {} if this order and the working {} orders filled",
                                            symbol, amount_text(projected), types::side_word(ticket.side));
    if (limits.max_position_quantity && projected > *limits.max_position_quantity + kQuantityTolerance) {
      return refuse(fmt::format("{}, above {} {}", context, rule_key(RiskRule::max_position_quantity),
                                amount_text(*limits.max_position_quantity)));
    }
    if (limits.max_position_value) {
      if (!price) {
        return refuse(fmt::format("the position's value is not known without a quote of {} and {} {} is set", symbol,
                                  rule_key(RiskRule::max_position_value), money_text(*limits.max_position_value)));
      }
      const double value = projected * *price * multiplier;
      if (value > *limits.max_position_value) {
        return refuse(fmt::format("{}, worth {}, above {} {}", context, money_text(value),
                                  rule_key(RiskRule::max_position_value), money_text(*limits.max_position_value)));
      }
    }
  }
  return ok();
}

// The fat-finger guard: the order's own prices (not its bracket's exits) near the market.
Result<void> check_band(const config::RiskConfig& limits, const AccountView& view, const OrderTicket& ticket,
                        std::int64_t now_ms) {
  const std::string& symbol = ticket.symbol;
  if (limits.price_band_percent) {
    const auto banded = ticket_prices(ticket, false);
    if (banded.empty()) return ok();
    const auto live = live_mid(view, symbol, now_ms);
    if (!live.mid) {
      return refuse(fmt::format("{} {} needs a live quote of {} for a priced order and {}",
                                rule_key(RiskRule::price_band_percent), amount_text(*limits.price_band_percent),
                                symbol, live.missing));
    }
    for (const auto& named : banded) {
      const double percent = std::fabs(named.price - *live.mid) / *live.mid * 100.0;
      if (percent > *limits.price_band_percent) {
        return refuse(fmt::format("the {} {} is {:.2f}% from {}'s mid {}, beyond {} {}", named.what,
                                  amount_text(named.price), percent, symbol, amount_text(*live.mid),
                                  rule_key(RiskRule::price_band_percent), amount_text(*limits.price_band_percent)));
      }
    }
  }
  return ok();
}

Result<void> check_new(const config::RiskConfig& limits, const AccountView& view, const OrderTicket& ticket,
                       std::int64_t now_ms) {
  const bool reducing = is_reducing(view, ticket.symbol, ticket.side, ticket.quantity);
  // Closing the whole position is never refused for its quantity: it is the broker's figure.
  const bool whole_close =
      reducing && std::fabs(std::fabs(net_position(view, ticket.symbol)) - ticket.quantity) <= kQuantityTolerance;
  if (auto checked = check_increments(view, ticket, !whole_close); !checked) return checked;
  // Getting out is never held back by the loss or the caps. A stop that reduces is an exit
  // (the screen's stops) and passes the band too; a priced order that reduces is still held to
  // it, for a sell limit at a tenth of the market fills at the market.
  if (reducing) return is_stop_type(ticket.type) ? ok() : check_band(limits, view, ticket, now_ms);
  if (auto checked = check_day_loss(limits, view); !checked) return checked;
  if (auto checked = check_caps(limits, view, view.orders, ticket, now_ms); !checked) return checked;
  if (auto checked = check_band(limits, view, ticket, now_ms); !checked) return checked;
  if (limits.max_open_orders) {
    std::int64_t counted = 0;
    for (const auto& order : view.orders) {
      if (broker::is_working(order) && !is_exit_of_account(view, order)) ++counted;
    }
    if (counted >= *limits.max_open_orders) {
      return refuse(fmt::format("the account has {} working orders besides exits, {} {}", counted,
                                rule_key(RiskRule::max_open_orders), *limits.max_open_orders));
    }
  }
  return ok();
}

std::optional<OrderType> type_of(const types::Order& order) {
  if (!order.type) return std::nullopt;
  if (auto type = types::parse_order_type(*order.type)) return type;
  return types::order_type_from_tws(*order.type);
}

bool names_order(const types::Order& order, const std::string& id) {
  return order.orderChainId == id || order.orderId == id || order.orderCode == id;
}

bool price_changes(const std::optional<double>& now, const std::optional<double>& asked) {
  return asked && (!now || std::fabs(*now - *asked) > 1e-12);
}

Result<void> check_change(const config::RiskConfig& limits, const AccountView& view, const ChangeOrder& request,
                          std::int64_t now_ms) {
  const types::Order* found = nullptr;
  for (const auto& order : view.orders) {
    if (names_order(order, request.order_id) && broker::is_working(order)) found = &order;
  }
  // An order the view does not hold is the broker's to refuse: there is nothing to weigh.
  if (found == nullptr) return ok();
  const auto symbol = broker::order_instrument(*found);
  const auto side_word = broker::order_side(*found);
  const auto type = type_of(*found);
  if (!symbol || !side_word || !type) return ok();
  const auto parsed_side = types::parse_order_side(*side_word);
  if (!parsed_side) return ok();
  const OrderSide side = *parsed_side;

  OrderTicket changed;
  changed.symbol = *symbol;
  changed.side = side;
  changed.type = *type;
  changed.quantity = open_quantity(*found);
  changed.limit_price = found->limitPrice;
  if (!changed.limit_price && found->legs && !found->legs->empty()) changed.limit_price = found->legs->front().price;
  if (!types::needs_limit_price(*type)) changed.limit_price.reset();
  changed.stop_price = types::needs_stop_price(*type) ? found->stopPrice : std::nullopt;
  const double old_quantity = changed.quantity;
  const bool reprices = price_changes(changed.limit_price, request.change.limit_price) ||
                        price_changes(changed.stop_price, request.change.stop_price);
  if (request.change.limit_price) changed.limit_price = request.change.limit_price;
  if (request.change.stop_price) changed.stop_price = request.change.stop_price;
  if (request.change.quantity) changed.quantity = *request.change.quantity;

  const auto* instrument = instrument_of(view, *symbol);
  if (instrument != nullptr) {
    if (request.change.quantity) {
      if (auto off = quantity_off_increment(*instrument, *symbol, changed.quantity)) return refuse(*off);
    }
    for (const auto& named : ticket_prices(changed, false)) {
      if (auto off = price_off_increment(*instrument, *symbol, named.what, named.price)) return refuse(*off);
    }
  }
  const bool grows = changed.quantity > old_quantity + kQuantityTolerance;
  // An exit moved or made smaller stays an exit; only lowers risk: a smaller quantity at the
  // same prices.
  const bool exit = is_exit_of_account(view, *found);
  if (exit && !grows) return ok();
  if (!grows && !reprices) return ok();

  std::vector<types::Order> others;
  for (const auto& order : view.orders) {
    if (!same_order(order, *found)) others.push_back(order);
  }
  AccountView without = view;
  without.orders = others;
  // An exit grown past what the position covers would open the other side when it triggers.
  if (is_reducing(without, *symbol, side, changed.quantity)) {
    return exit || is_stop_type(*type) ? ok() : check_band(limits, without, changed, now_ms);
  }
  if (grows) {
    if (auto checked = check_day_loss(limits, view); !checked) return checked;
  }
  if (auto checked = check_caps(limits, without, others, changed, now_ms); !checked) return checked;
  return check_band(limits, without, changed, now_ms);
}

Result<void> check_protect(const AccountView& view, const ProtectPosition& request) {
  const auto* instrument = instrument_of(view, request.symbol);
  if (instrument == nullptr) return ok();
  if (request.change.stop_loss) {
    if (auto off = price_off_increment(*instrument, request.symbol, "stop loss", *request.change.stop_loss)) {
      return refuse(*off);
    }
  }
  if (request.change.take_profit) {
    if (auto off = price_off_increment(*instrument, request.symbol, "take profit", *request.change.take_profit)) {
      return refuse(*off);
    }
  }
  return ok();
}

}  // namespace

Result<void> check_order(const config::RiskConfig& limits, const AccountView& view, const CheckRequest& request,
                         std::int64_t now_ms) {
  if (const auto* order = std::get_if<NewOrder>(&request)) return check_new(limits, view, order->ticket, now_ms);
  if (const auto* change = std::get_if<ChangeOrder>(&request)) return check_change(limits, view, *change, now_ms);
  if (const auto* protect = std::get_if<ProtectPosition>(&request)) return check_protect(view, *protect);
  // Closes and cancels only ever lower risk.
  return ok();
}

}  // namespace vellix_core::risk
