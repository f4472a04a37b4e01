// Wide layouts. An absent figure reads "-" rather than 0: a stop at 0.00 and no stop at all
// must not look alike. Widths are minimums, as in the plain tables.
#include "wide_reports.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "broker/protection.hpp"

namespace vellix_cli {

namespace {

using vellix_core::state::AppState;

std::string figure(std::optional<double> value, int decimals) {
  if (!value) return "-";
  if (std::isnan(*value)) return "NaN";
  if (std::isinf(*value)) return *value < 0 ? "-inf" : "inf";
  return fmt::format("{:.{}f}", *value, decimals);
}

std::string text_or_dash(const std::optional<std::string>& text) {
  return text && !text->empty() ? *text : std::string("-");
}

std::string trail(const vellix_core::types::Order& order) {
  if (order.trailingAmount) return figure(order.trailingAmount, 2);
  if (order.trailingPercent) return figure(order.trailingPercent, 2) + "%";
  return "-";
}

constexpr const char* kOrderRow =
    "{:<12} {:<12} {:<10} {:>4} {:>11} {:>8} {:>10} {:>10} {:>8} {:>4} {:>8} {:>10} {:>8} {:>10}";
constexpr const char* kPositionRow = "{:<12} {:<16} {:<10} {:>8} {:>12} {:>12} {:>10} {:>11}";

}  // namespace

void print_orders_wide(const AppState& state, Output& out) {
  if (state.orders.empty()) {
    println(out, "No pending orders.");
    return;
  }
  println(out, kOrderRow, "Account", "Order Chain", "Symbol", "Side", "Type", "Qty", "Price", "Stop",
          "Trail", "TIF", "Filled", "Avg Price", "Parent", "Status");
  println(out, "{}", std::string(138, '-'));
  for (const auto& order : state.orders) {
    std::optional<double> quantity = order.quantity;
    std::optional<double> price = order.limitPrice;
    if (order.legs && !order.legs->empty()) {
      quantity = order.legs->front().quantity;
      price = order.legs->front().price;
    }
    // The side gives the direction.
    if (quantity) quantity = std::fabs(*quantity);
    // A trailing stop's current stop is where it stands now; its first stop is history.
    std::optional<double> stop = order.trailStopPrice ? order.trailStopPrice : order.stopPrice;
    const std::optional<std::string>& tif = order.timeInForce ? order.timeInForce : order.tif;
    const std::string parent = order.parentId && *order.parentId != "0" ? *order.parentId : "-";
    println(out, kOrderRow, text_or_dash(order.account),
            text_or_dash(order.orderChainId ? order.orderChainId : order.orderId), text_or_unknown(vellix_core::broker::order_instrument(order)),
            text_or_unknown(vellix_core::broker::order_side(order)), text_or_unknown(order.type), figure(quantity, 1), figure(price, 2),
            figure(stop, 2), trail(order), text_or_dash(tif), figure(order.filledQuantity, 1),
            figure(order.averagePrice, 2), parent, text_or_unknown(order.status));
  }
}

void print_positions_wide(const AppState& state, Output& out) {
  if (state.positions.empty()) {
    println(out, "No open positions.");
    return;
  }
  println(out, kPositionRow, "Account", "Position Code", "Symbol", "Qty", "Cost", "Cost Basis", "Stop Loss",
          "Take Profit");
  println(out, "{}", std::string(98, '-'));
  for (const auto& position : state.positions) {
    const auto exits = vellix_core::broker::exit_prices(vellix_core::broker::position_protection(state.orders, position));
    std::optional<std::string> code;
    if (position.positionKey) code = position.positionKey->positionCode;
    println(out, kPositionRow, text_or_dash(position.accountId), text_or_dash(code),
            text_or_unknown(position.symbol ? position.symbol : code), figure(position.quantity, 1),
            figure(position.cost, 2), figure(position.costBasis, 2), figure(exits.stop_loss, 2),
            figure(exits.take_profit, 2));
  }
}

}  // namespace vellix_cli
