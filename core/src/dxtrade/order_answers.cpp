// Tickets from words and from working orders, order answers and descriptions.
#include "dxtrade/order_answers.hpp"

#include <cmath>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "base/number_format.hpp"

namespace vellix_core::dxtrade {

namespace {

Error invalid(std::string text) { return Error::http(std::move(text), Error::Cause::invalid_input); }

std::optional<double> number_of(const boost::json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_double()) return v->get_double();
  if (v->is_int64()) return static_cast<double>(v->get_int64());
  if (v->is_uint64()) return static_cast<double>(v->get_uint64());
  return std::nullopt;
}

std::optional<std::string> id_text(const boost::json::value* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) return std::string(v->get_string());
  if (v->is_int64()) return std::to_string(v->get_int64());
  if (v->is_uint64()) return std::to_string(v->get_uint64());
  return std::nullopt;
}

}  // namespace

Result<types::OrderTicket> ticket_from_words(const std::string& symbol, const std::string& side, double quantity,
                                             const std::string& order_type, std::optional<double> price,
                                             const std::string& time_in_force,
                                             const std::optional<std::string>& position_effect,
                                             const std::optional<std::string>& instrument_id) {
  auto parsed_side = types::parse_order_side(side);
  if (!parsed_side) return invalid(fmt::format("Unknown order side: {}", side));
  auto type = types::parse_order_type(order_type);
  if (!type) return invalid(fmt::format("Unknown order type: {}", order_type));
  auto tif = types::parse_time_in_force(time_in_force);
  if (!tif) return invalid(fmt::format("Unknown time in force: {}", time_in_force));
  types::OrderTicket ticket;
  ticket.symbol = symbol;
  ticket.side = *parsed_side;
  ticket.type = *type;
  ticket.time_in_force = *tif;
  ticket.quantity = std::fabs(quantity);
  if (types::needs_limit_price(*type)) {
    ticket.limit_price = price;
  } else if (*type == types::OrderType::Stop) {
    ticket.stop_price = price;
  }
  ticket.position_effect = position_effect;
  ticket.instrument_id = instrument_id;
  return ticket;
}

std::optional<double> protection_price(const std::optional<boost::json::value>& protection) {
  if (!protection || !protection->is_object()) return std::nullopt;
  const auto& o = protection->get_object();
  if (const auto* removed = o.if_contains("removed"); removed && removed->is_bool() && removed->get_bool()) {
    return std::nullopt;
  }
  if (auto fixed = number_of(o.if_contains("fixedPrice"))) return fixed;
  return number_of(o.if_contains("price"));
}

Result<types::OrderTicket> ticket_from_order(const types::Order& order, const types::OrderChange& change) {
  const std::string chain = order.orderChainId.value_or(order.orderId.value_or("?"));
  if (change.trail_amount || change.trail_percent) return invalid("Trailing stops are not supported on DXtrade");
  types::OrderTicket ticket;
  if (order.legs && !order.legs->empty() && order.legs->front().instrument) {
    ticket.symbol = *order.legs->front().instrument;
    ticket.position_effect = order.legs->front().positionEffect;
  } else if (order.instrument) {
    ticket.symbol = *order.instrument;
  }
  auto type = types::parse_order_type(order.type.value_or(""));
  if (!type) return invalid(fmt::format("Order {} has a type this side cannot place again: {}", chain, order.type.value_or("")));
  ticket.type = *type;
  if (auto side = types::parse_order_side(order.side.value_or(""))) {
    ticket.side = *side;
  } else {
    ticket.side = order.quantity.value_or(0.0) < 0 ? types::OrderSide::Sell : types::OrderSide::Buy;
  }
  auto tif = types::parse_time_in_force(order.timeInForce.value_or(order.tif.value_or("")));
  if (!tif) return invalid(fmt::format("Order {} has a time in force this side cannot place again", chain));
  ticket.time_in_force = *tif;
  const double left = order.remainingQuantity.value_or(std::fabs(order.quantity.value_or(0.0)));
  ticket.quantity = change.quantity.value_or(left);
  ticket.limit_price = types::needs_limit_price(*type) ? change.limit_price ? change.limit_price : order.limitPrice
                                                       : std::nullopt;
  ticket.stop_price = types::needs_stop_price(*type) ? change.stop_price ? change.stop_price : order.stopPrice
                                                     : std::nullopt;
  if (change.limit_price && !types::needs_limit_price(*type)) {
    return invalid(fmt::format("Order {} is a {} order: it has no limit price to change", chain, order.type.value_or("")));
  }
  if (change.stop_price && !types::needs_stop_price(*type)) {
    return invalid(fmt::format("Order {} is a {} order: it has no stop price to change", chain, order.type.value_or("")));
  }
  if (order.instruments && order.instruments->is_object()) {
    if (const auto* entry = order.instruments->get_object().if_contains(ticket.symbol); entry && entry->is_object()) {
      ticket.instrument_id = id_text(entry->get_object().if_contains("id"));
    }
  }
  ticket.stop_loss = protection_price(order.stopLoss);
  ticket.take_profit = protection_price(order.takeProfit);
  return ticket;
}

broker::OrderAnswer order_answer(const std::string& raw) {
  broker::OrderAnswer answer;
  answer.raw_json = raw;
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(raw, ec);
  std::optional<std::string> id;
  if (!ec && v.is_object()) {
    id = id_text(v.get_object().if_contains("orderChainId"));
    if (!id) id = id_text(v.get_object().if_contains("orderId"));
  }
  if (id) {
    answer.order_ids.push_back(*id);
    answer.text = fmt::format("Order {} submitted", *id);
  } else {
    answer.text = "Order submitted";
  }
  return answer;
}

std::string describe_order(const types::Order& order) {
  const double quantity = order.quantity.value_or(0.0);
  std::string side = order.side.value_or(quantity < 0 ? "SELL" : "BUY");
  std::string symbol;
  if (order.legs && !order.legs->empty() && order.legs->front().instrument) {
    symbol = *order.legs->front().instrument;
  } else {
    symbol = order.instrument.value_or("?");
  }
  std::string text = fmt::format("{} {} {} {}", side, format_plain_decimal(std::fabs(quantity), 8), symbol,
                                 order.type.value_or("?"));
  // A stop reads by its trigger; a stop-limit by its trigger, then its limit.
  if (order.stopPrice) text += fmt::format(" {:.2f}", *order.stopPrice);
  if (order.limitPrice) text += fmt::format("{}{:.2f}", order.stopPrice ? " limit " : " ", *order.limitPrice);
  return text;
}

}  // namespace vellix_core::dxtrade
