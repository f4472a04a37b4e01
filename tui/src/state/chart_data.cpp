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

  // A platform that keeps each opening apart reports lots: lots on one side make one position,
  // whose cost basis is their quantity-weighted average; lots on both sides keep their own.
  std::vector<const vellix_core::types::Position*> lots;
  bool longs = false;
  bool shorts = false;
  double quantity = 0;
  double cost = 0;
  bool every_cost = true;
  for (const auto& position : app.positions) {
    const double q = position.quantity.value_or(0.0);
    if (position_symbol(position) != symbol || q == 0.0) continue;
    lots.push_back(&position);
    (q > 0 ? longs : shorts) = true;
    quantity += q;
    if (position.costBasis) {
      cost += q * *position.costBasis;
    } else {
      every_cost = false;
    }
  }
  const auto add_line = [&](ChartLine::Kind kind, double price) {
    for (const auto& line : data.lines) {
      if (line.kind == kind && line.price == price) return;
    }
    data.lines.push_back({kind, price, {}, {}, {}, {}});
  };
  if (longs != shorts && every_cost) {
    add_line(ChartLine::Kind::cost_basis, cost / quantity);
  } else {
    for (const auto* lot : lots) {
      if (lot->costBasis) add_line(ChartLine::Kind::cost_basis, *lot->costBasis);
    }
  }
  std::vector<std::string> protecting;  // keys of the stop orders shown as the stop line
  for (const auto* lot : lots) {
    const auto protection = vellix_core::broker::position_protection(app.orders, *lot);
    const auto exits = vellix_core::broker::exit_prices(protection);
    if (!exits.stop_loss) continue;
    add_line(ChartLine::Kind::stop, *exits.stop_loss);
    for (const Order& order : protection.orders) {
      if (order_price(order) == exits.stop_loss) protecting.push_back(order_key(order));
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
