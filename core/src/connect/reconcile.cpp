#include "connect/reconcile.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "base/number_format.hpp"

namespace vellix_core::reconnect {

namespace {

using types::Order;
using types::Position;

std::string order_id(const Order& order) {
  if (order.orderId) return *order.orderId;
  if (order.orderChainId) return *order.orderChainId;
  return order.clientOrderId.value_or("?");
}

std::string position_symbol(const Position& position) {
  if (position.symbol) return *position.symbol;
  if (position.positionKey && position.positionKey->positionCode) return *position.positionKey->positionCode;
  return "?";
}

bool is_working(const Order& order) {
  if (order.finalStatus.value_or(false)) return false;
  static const std::array<std::string_view, 7> kFinal = {"CANCELED", "CANCELLED", "COMPLETED", "FILLED",
                                                         "REJECTED", "EXPIRED",   "INACTIVE"};
  const std::string status = order.status.value_or("");
  return std::find(kFinal.begin(), kFinal.end(), status) == kFinal.end();
}

bool is_stop(const Order& order) {
  return order.stopPrice.has_value() || order.type.value_or("").find("STOP") != std::string::npos;
}

const Order* find_order(const std::vector<Order>& orders, const std::string& id) {
  auto it = std::find_if(orders.begin(), orders.end(), [&](const Order& o) { return order_id(o) == id; });
  return it == orders.end() ? nullptr : &*it;
}

std::map<std::string, double> quantities(const std::vector<Position>& positions) {
  std::map<std::string, double> out;
  for (const auto& position : positions) out[position_symbol(position)] += position.quantity.value_or(0);
  return out;
}

// "100 AAPL @ 181.05", the price left out when the broker gave none.
std::string fill_text(const Order& order) {
  const double filled = order.filledQuantity.value_or(order.quantity.value_or(0));
  std::string text = fmt::format("{} {}", format_plain_decimal(filled, 8), order.instrument.value_or("?"));
  if (order.averagePrice) text += fmt::format(" @ {}", format_plain_decimal(*order.averagePrice, 8));
  return text;
}

// A stop that left while its position stayed as it was, with no other stop on the symbol now:
// the stop did not fill (that would have moved the position), so it was cancelled and nothing
// took its place; the position lost its protection during the gap.
bool left_unprotected(const Order& stop, const state::AppState& before, const state::AppState& after) {
  if (!is_stop(stop) || !stop.instrument) return false;
  const auto was = quantities(before.positions);
  const auto held = quantities(after.positions);
  auto it = held.find(*stop.instrument);
  if (it == held.end() || it->second == 0) return false;
  auto old = was.find(*stop.instrument);
  if (old == was.end() || old->second != it->second) return false;
  return std::none_of(after.orders.begin(), after.orders.end(), [&](const Order& o) {
    return is_working(o) && is_stop(o) && o.instrument == stop.instrument;
  });
}

// "FILLED 50 AAPL @ 169", or for a part: "no longer listed after 30 of 50 AAPL filled @ 169".
std::string gone_with_fill(const std::string& id, const Order& old, const broker::OrderFill& fill) {
  const std::string symbol = old.instrument.value_or(fill.symbol);
  const std::string price = format_plain_decimal(fill.average_price, 8);
  const double quantity = old.quantity.value_or(0);
  if (fill.filled >= quantity) {
    return fmt::format("order {} FILLED {} {} @ {}", id, format_plain_decimal(fill.filled, 8), symbol, price);
  }
  return fmt::format("order {} no longer listed after {} of {} {} filled @ {}", id,
                     format_plain_decimal(fill.filled, 8), format_plain_decimal(quantity, 8), symbol, price);
}

std::optional<std::string> order_change(const Order& old, const Order* now, const state::AppState& before,
                                        const state::AppState& after, const std::vector<broker::OrderFill>& fills) {
  const std::string id = order_id(old);
  if (now == nullptr) {
    if (!is_working(old)) return std::nullopt;
    auto fill = std::find_if(fills.begin(), fills.end(), [&](const broker::OrderFill& f) { return f.order_id == id; });
    if (fill != fills.end() && fill->filled > old.filledQuantity.value_or(0)) return gone_with_fill(id, old, *fill);
    if (left_unprotected(old, before, after)) {
      return fmt::format("order {} no longer working, not replaced; {} unprotected", id, *old.instrument);
    }
    return fmt::format("order {} no longer listed (filled or cancelled)", id);
  }
  const std::string status = now->status.value_or("?");
  const bool status_moved = now->status != old.status;
  const bool fill_moved = now->filledQuantity.value_or(0) != old.filledQuantity.value_or(0);
  if (!status_moved && !fill_moved) return std::nullopt;
  if (now->filledQuantity.value_or(0) > 0 || status == "FILLED" || status == "COMPLETED") {
    return fmt::format("order {} {} {}", id, status, fill_text(*now));
  }
  if (is_working(old) && !is_working(*now) && left_unprotected(old, before, after)) {
    return fmt::format("order {} {}, not replaced; {} unprotected", id, status, *old.instrument);
  }
  return fmt::format("order {} {}", id, status);
}

std::string new_order(const Order& order) {
  return fmt::format("order {} new: {} {} {} {} {}", order_id(order), order.side.value_or("?"),
                     format_plain_decimal(order.quantity.value_or(0), 8), order.instrument.value_or("?"),
                     order.type.value_or("?"), order.status.value_or("?"));
}

}  // namespace

std::vector<std::string> gap_changes(const state::AppState& before, const state::AppState& after,
                                     const std::vector<broker::OrderFill>& fills) {
  std::vector<std::string> lines;
  for (const Order& old : before.orders) {
    if (auto line = order_change(old, find_order(after.orders, order_id(old)), before, after, fills)) {
      lines.push_back(*line);
    }
  }
  for (const Order& now : after.orders) {
    if (find_order(before.orders, order_id(now)) == nullptr && is_working(now)) lines.push_back(new_order(now));
  }
  const auto old_held = quantities(before.positions);
  const auto new_held = quantities(after.positions);
  std::vector<std::string> symbols;
  for (const auto& [symbol, quantity] : old_held) symbols.push_back(symbol);
  for (const auto& [symbol, quantity] : new_held) {
    if (!old_held.count(symbol)) symbols.push_back(symbol);
  }
  std::sort(symbols.begin(), symbols.end());
  for (const auto& symbol : symbols) {
    const double was = old_held.count(symbol) ? old_held.at(symbol) : 0;
    const double is = new_held.count(symbol) ? new_held.at(symbol) : 0;
    if (was != is) lines.push_back(fmt::format("position {} {} → {}", symbol, format_plain_decimal(was, 8), format_plain_decimal(is, 8)));
  }
  return lines;
}

std::string gap_duration(std::chrono::milliseconds gap) {
  const std::int64_t seconds = std::max<std::int64_t>(0, (gap.count() + 500) / 1000);
  if (seconds < 60) return fmt::format("{} s", seconds);
  if (seconds < 3600) return fmt::format("{} min {} s", seconds / 60, seconds % 60);
  return fmt::format("{} h {} min", seconds / 3600, seconds % 3600 / 60);
}

std::string gap_summary(std::chrono::milliseconds gap, const std::vector<std::string>& changes) {
  std::string text;
  for (const auto& change : changes) {
    if (!text.empty()) text += "; ";
    text += change;
  }
  return fmt::format("While disconnected ({}): {}", gap_duration(gap), text.empty() ? "nothing changed" : text);
}

}  // namespace vellix_core::reconnect
