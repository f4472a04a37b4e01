// Order placement, fills at the scenario price, cancels and the positions they move.
#include "sim/tws/src/book.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tws_sim {

// Keeps one shared set of orders, positions and ids, seeded from the scenario and guarded by one
// mutex that each public method holds for its whole run. Orders enter through place or push and
// stay in the list once finished, so is_working decides what the listings show and what cancel and
// push may still change. Only a market order in place moves a position.
bool is_working(const Order& order) {
  return order.status != "Filled" && order.status != "Cancelled" && order.status != "ApiCancelled" &&
         order.status != "Inactive";
}

// Positions and orders are copied, so trading never alters the scenario. scenario_ itself is a
// reference, so the scenario must outlive the book.
Book::Book(const Scenario& scenario)
    : scenario_(scenario),
      positions_(scenario.positions),
      orders_(scenario.open_orders),
      next_valid_id_(scenario.next_valid_id) {}

// Test and insert share one lock, so two connections asking for the same id at once cannot both
// get it.
bool Book::claim_client_id(long long client_id) {
  std::lock_guard lock(mutex_);
  if (client_ids_.count(client_id)) return false;
  client_ids_.insert(client_id);
  return true;
}

void Book::release_client_id(long long client_id) {
  std::lock_guard lock(mutex_);
  // Erasing by iterator removes a single entry, where erasing by value would drop all equal ones
  // from a multiset. An id that is not held is ignored.
  if (auto it = client_ids_.find(client_id); it != client_ids_.end()) client_ids_.erase(it);
}

// Reads without reserving: two callers see the same id until an order is placed or pushed.
long long Book::next_valid_id() {
  std::lock_guard lock(mutex_);
  return next_valid_id_;
}

std::vector<Position> Book::positions() {
  std::lock_guard lock(mutex_);
  return positions_;
}

std::vector<Order> Book::open_orders() {
  std::lock_guard lock(mutex_);
  std::vector<Order> out;
  std::copy_if(orders_.begin(), orders_.end(), std::back_inserter(out), is_working);
  return out;
}

std::vector<Order> Book::open_orders_of(long long client_id) {
  std::lock_guard lock(mutex_);
  std::vector<Order> out;
  for (const auto& o : orders_) {
    if (o.client_id == client_id && is_working(o)) out.push_back(o);
  }
  return out;
}

// Takes no lock, because place calls it with the non-recursive mutex held. The pointer leads into
// the scenario's symbols; the first match wins.
const Contract* Book::find_contract(const PlaceOrderRequest& r) const {
  for (const auto& c : scenario_.symbols) {
    // A positive con id decides alone, whatever the symbol says. Without one the symbol must
    // match, while an empty type, currency or primary exchange matches anything.
    if (r.con_id > 0) {
      if (c.con_id == r.con_id) return &c;
      continue;
    }
    if (c.symbol != r.symbol) continue;
    if (!r.sec_type.empty() && c.sec_type != r.sec_type) continue;
    if (!r.currency.empty() && c.currency != r.currency) continue;
    if (!r.primary_exchange.empty() && c.primary_exchange != r.primary_exchange) continue;
    return &c;
  }
  return nullptr;
}

std::variant<Refusal, Placed> Book::place(long long client_id, const PlaceOrderRequest& r) {
  std::lock_guard lock(mutex_);
  // Finished orders count too, so an id cannot be reused after a fill or cancel. Another client
  // may use the same number.
  for (const auto& o : orders_) {
    if (o.client_id == client_id && o.order_id == r.order_id) return Refusal{103, "Duplicate order id"};
  }
  const Contract* contract = find_contract(r);
  if (!contract) return Refusal{200, "No security definition has been found for the request"};

  Order order;
  order.order_id = r.order_id;
  order.perm_id = next_perm_id_++;
  order.client_id = client_id;
  // Settled before the position lookup below, so an order naming no account lands in the first
  // managed account's position.
  order.account = !r.account.empty() ? r.account
                  : scenario_.managed_accounts.empty() ? std::string()
                                                       : scenario_.managed_accounts.front();
  order.contract = *contract;
  order.action = r.action;
  order.quantity = r.quantity.value_or(0);
  order.order_type = r.order_type;
  order.limit_price = r.limit_price;
  order.aux_price = r.aux_price;
  order.tif = r.tif.empty() ? "DAY" : r.tif;
  order.outside_rth = r.outside_rth;
  order.order_ref = r.order_ref;
  // With 5 next, order id 7 raises it to 8, while id 3 leaves it at 5.
  next_valid_id_ = std::max(next_valid_id_, r.order_id + 1);

  Placed placed;
  order.status = "PreSubmitted";
  // Each push_back stores a copy, so later status changes leave the earlier states intact.
  placed.states.push_back(order);
  order.status = "Submitted";
  placed.states.push_back(order);
  if (order.order_type == "MKT") {
    order.status = "Filled";
    order.filled = order.quantity;
    order.average_fill_price = contract->price;
    order.last_fill_price = contract->price;
    placed.states.push_back(order);

    const double signed_quantity = order.action == "BUY" ? order.quantity : -order.quantity;
    auto it = std::find_if(positions_.begin(), positions_.end(), [&](const Position& p) {
      return p.account == order.account && p.contract.con_id == contract->con_id;
    });
    if (it == positions_.end()) {
      positions_.push_back({order.account, *contract, 0, 0});
      it = positions_.end() - 1;
    }
    const double before = it->quantity;
    const double after = before + signed_quantity;
    // Long 100 at 10, buying 50 at 16 gives (10 * 100 + 16 * 50) / 150 = 12. Selling 40 instead
    // leaves 60 with the cost still 10, as no branch applies. Selling 150 flips to -50 at the fill
    // price.
    if (after == 0) {
      it->average_cost = 0;
    } else if (before == 0 || (before > 0) != (after > 0)) {
      it->average_cost = contract->price;  // opened, or flipped through zero
    } else if (std::fabs(after) > std::fabs(before)) {
      it->average_cost = (it->average_cost * std::fabs(before) + contract->price * order.quantity) / std::fabs(after);
    }
    it->quantity = after;
    placed.position = *it;
  }
  orders_.push_back(order);
  return placed;
}

std::variant<Refusal, Order> Book::cancel(long long client_id, long long order_id) {
  std::lock_guard lock(mutex_);
  for (auto& o : orders_) {
    // Order ids are unique only per client, so both must match.
    if (o.client_id != client_id || o.order_id != order_id) continue;
    if (!is_working(o)) {
      return Refusal{10148, fmt::format("OrderId {} that needs to be cancelled cannot be cancelled, state: {}.",
                                        order_id, o.status)};
    }
    o.status = "Cancelled";
    return o;
  }
  return Refusal{10147, fmt::format("OrderId {} that needs to be cancelled is not found.", order_id)};
}

std::optional<Order> Book::push(Order order) {
  std::lock_guard lock(mutex_);
  auto held = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) {
    return o.client_id == order.client_id && o.order_id == order.order_id;
  });
  if (held != orders_.end() && !is_working(*held)) return std::nullopt;
  // A known order keeps its perm id; the counter moves only for an order new to the book.
  if (order.perm_id == 0) order.perm_id = held != orders_.end() ? held->perm_id : next_perm_id_++;
  next_valid_id_ = std::max(next_valid_id_, order.order_id + 1);
  if (held != orders_.end()) {
    *held = order;
  } else {
    orders_.push_back(order);
  }
  return order;
}

}  // namespace tws_sim
