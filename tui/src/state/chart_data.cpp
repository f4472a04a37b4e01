// The chart's lines from the orders and positions.
#include "state/chart_data.hpp"

#include <algorithm>

#include "broker/protection.hpp"
#include "state/pane_rows.hpp"

namespace vellix_tui {

namespace {

using vellix_core::types::Order;

bool is_stop_type(const std::string& type) {
  return type.find("STOP") != std::string::npos || type.find("STP") != std::string::npos ||
         type.find("TRAIL") != std::string::npos;
}

// Where the order would act: a stop's trigger (a trailing stop's current stop), else its limit.
std::optional<double> order_price(const Order& order) {
  const std::string type = order.type.value_or("");
  if (is_stop_type(type)) {
    if (order.trailStopPrice) return order.trailStopPrice;
    if (order.stopPrice) return order.stopPrice;
  }
  if (order.limitPrice) return order.limitPrice;
  if (order.legs && !order.legs->empty() && order.legs->front().price) return order.legs->front().price;
  return std::nullopt;
}

std::optional<double> order_quantity(const Order& order) {
  if (order.legs && !order.legs->empty() && order.legs->front().quantity) {
    const double q = *order.legs->front().quantity;
    return q < 0 ? -q : q;
  }
  return order.quantity;
}

}  // namespace

ChartData chart_data(const ScreenState& state, const std::string& symbol) {
  ChartData data;
  data.symbol = symbol;
  data.candles = state.candles_of(symbol);
  const auto& app = state.app();

  std::vector<std::string> protecting;  // keys of the stop orders shown as the stop line
  for (const auto& position : app.positions) {
    if (position_symbol(position) != symbol || position.quantity.value_or(0.0) == 0.0) continue;
    if (position.costBasis) data.lines.push_back({ChartLine::Kind::cost_basis, *position.costBasis, {}, {}, {}, {}});
    const auto protection = vellix_core::broker::position_protection(app.orders, position);
    const auto exits = vellix_core::broker::exit_prices(protection);
    if (exits.stop_loss) {
      data.lines.push_back({ChartLine::Kind::stop, *exits.stop_loss, {}, {}, {}, {}});
      for (const Order& order : protection.orders) {
        if (order_price(order) == exits.stop_loss) protecting.push_back(order_key(order));
      }
    }
  }
  for (const RowKey& row : pane_rows(state, Pane::orders)) {
    if (row.symbol != symbol) continue;
    const Order& order = app.orders[row.index];
    const auto price = order_price(order);
    if (!price) continue;  // a market order has no line to draw
    if (std::find(protecting.begin(), protecting.end(), row.key) != protecting.end()) continue;
    data.lines.push_back({ChartLine::Kind::order, *price, vellix_core::broker::order_side(order).value_or(""),
                          order_quantity(order), order.type.value_or(""), row.key});
  }
  return data;
}

}  // namespace vellix_tui
