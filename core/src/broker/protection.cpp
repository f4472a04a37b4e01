#include "broker/protection.hpp"

#include <array>
#include <cctype>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "records/order_ticket.hpp"

namespace vellix_core::broker {
namespace {

using types::OrderType;

// The words both brokers' conversions give a finished order.
constexpr std::array<std::string_view, 6> kFinished = {"FILLED",   "CANCELLED", "CANCELED",
                                                       "REJECTED", "EXPIRED",   "COMPLETED"};

std::optional<OrderType> type_of(const types::Order& order) {
  if (!order.type) return std::nullopt;
  if (auto type = types::parse_order_type(*order.type)) return type;
  return types::order_type_from_tws(*order.type);
}

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// Statuses arrive in the broker's own case (TWS writes "Filled", "Cancelled").
bool same_word(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

// The platform gives the figures on the first leg and may leave out the order's side and
// symbol: a leg's quantity is signed like the position it moves.
const types::OrderLeg* first_leg(const types::Order& order) {
  return order.legs && !order.legs->empty() ? &order.legs->front() : nullptr;
}

}  // namespace

std::optional<std::string> order_side(const types::Order& order) {
  if (order.side) return order.side;
  std::optional<double> quantity = order.quantity;
  if (const auto* leg = first_leg(order); leg && leg->quantity) quantity = leg->quantity;
  if (!quantity || *quantity == 0.0) return std::nullopt;
  return std::string(*quantity > 0.0 ? "BUY" : "SELL");
}

std::optional<std::string> order_instrument(const types::Order& order) {
  if (order.instrument) return order.instrument;
  if (const auto* leg = first_leg(order)) return leg->instrument;
  return std::nullopt;
}

namespace {

// A bracket's child names its parent; TWS writes 0 for an order that has none.
bool has_parent(const types::Order& order) {
  return has_text(order.parentId) && *order.parentId != "0";
}

std::optional<std::string> symbol_of(const types::Position& position) {
  if (position.symbol) return position.symbol;
  if (position.positionKey) return position.positionKey->positionCode;
  return std::nullopt;
}

// The price of a protection member as the platform pushes it: {"fixedPrice": 170.0, ...};
// one marked removed is gone.
std::optional<double> protection_price(const std::optional<boost::json::value>& member) {
  if (!member || !member->is_object()) return std::nullopt;
  const auto& object = member->as_object();
  if (const auto* removed = object.if_contains("removed"); removed && removed->is_bool() && removed->as_bool()) {
    return std::nullopt;
  }
  // The order's protection object names it fixedPrice; a pushed position may say price.
  const auto* price = object.if_contains("fixedPrice");
  if (price == nullptr) price = object.if_contains("price");
  if (price == nullptr || !price->is_number()) return std::nullopt;
  return price->to_number<double>();
}

bool is_exit_order(const types::Order& order) {
  if (has_parent(order) || has_text(order.ocaGroup)) return true;
  const auto type = type_of(order);
  return type && (*type == OrderType::Stop || *type == OrderType::StopLimit ||
                  *type == OrderType::Trail || *type == OrderType::TrailLimit);
}

std::string price_text(std::optional<double> price) {
  return price ? fmt::format(" {:.2f}", *price) : std::string();
}

}  // namespace

bool is_working(const types::Order& order) {
  if (order.finalStatus.value_or(false)) return false;
  if (!order.status) return true;
  for (const auto finished : kFinished) {
    if (same_word(*order.status, finished)) return false;
  }
  return true;
}

PositionProtection position_protection(const std::vector<types::Order>& orders,
                                       const types::Position& position) {
  PositionProtection protection;
  const double quantity = position.quantity.value_or(0.0);
  if (!(quantity > 0.0) && !(quantity < 0.0)) return protection;
  protection.stop_loss = protection_price(position.stopLoss);
  protection.take_profit = protection_price(position.takeProfit);
  const std::string_view exit_side = quantity > 0.0 ? "SELL" : "BUY";
  const auto symbol = symbol_of(position);
  for (const auto& order : orders) {
    if (!is_working(order) || order_side(order) != exit_side) continue;
    if (!symbol || order_instrument(order) != *symbol) continue;
    if (position.accountId && order.account && *order.account != *position.accountId) continue;
    if (is_exit_order(order)) protection.orders.push_back(order);
  }
  return protection;
}

ExitPrices exit_prices(const PositionProtection& protection) {
  ExitPrices prices{protection.stop_loss, protection.take_profit};
  for (const auto& order : protection.orders) {
    const auto type = type_of(order);
    if (!type) continue;
    if (!prices.stop_loss && (*type == OrderType::Stop || *type == OrderType::StopLimit)) {
      prices.stop_loss = order.stopPrice;
    } else if (!prices.stop_loss && types::is_trailing(*type)) {
      prices.stop_loss = order.trailStopPrice ? order.trailStopPrice : order.stopPrice;
    } else if (!prices.take_profit && *type == OrderType::Limit) {
      prices.take_profit = order.limitPrice;
      if (order.legs && !order.legs->empty() && order.legs->front().price) prices.take_profit = order.legs->front().price;
    }
  }
  return prices;
}

std::string order_words(const types::Order& order) {
  std::optional<double> quantity = order.quantity;
  std::optional<double> price = order.limitPrice;
  if (const auto* leg = first_leg(order)) {
    if (!quantity) quantity = leg->quantity;
    if (!price) price = leg->price;
  }
  // The side says the direction; the quantity is shown as a size.
  if (quantity) quantity = std::fabs(*quantity);
  const auto type = type_of(order);
  if (type && (*type == OrderType::Stop || *type == OrderType::StopLimit)) price = order.stopPrice;
  if (type && (*type == OrderType::Market || *type == OrderType::Trail || *type == OrderType::TrailLimit)) {
    price = std::nullopt;
  }
  return fmt::format("{} {} {} {}{}", order_side(order).value_or("?"),
                     quantity ? fmt::format("{}", *quantity) : std::string("?"),
                     order_instrument(order).value_or("?"), order.type.value_or("?"), price_text(price));
}

}  // namespace vellix_core::broker
