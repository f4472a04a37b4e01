// Order placement and changes, holds until transmit, brackets and OCA groups, fills on the
// quotes (MKT orders at the scenario price), cancels, the positions and executions fills
// make, and the P&L they add up to.
#include "sim/tws/src/book.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "sim/tws/src/fields.hpp"

namespace tws_sim {
namespace {

constexpr double tiny = 1e-9;

Refusal mismatch() { return {105, "Order being modified does not match original order."}; }

// Figures from cent prices and fractional sizes, without a binary neighbour's tail.
double tidy(double value) { return std::round(value * 1e6) / 1e6; }

bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Keeps one shared set of orders, positions and ids, seeded from the scenario and guarded by one
// mutex that each public method holds for its whole run. Orders enter through place or push and
// stay in the list once finished, so is_working decides what the listings show and what cancel and
// push may still change. Only a market order in place moves a position.
bool is_working(const Order& order) {
  return order.status != "Filled" && order.status != "Cancelled" && order.status != "ApiCancelled" &&
         order.status != "Inactive";
}

Book::Book(const Scenario& scenario, Clock::time_point start)
    : scenario_(scenario),
      positions_(scenario.positions),
      orders_(scenario.open_orders),
      next_valid_id_(scenario.next_valid_id),
      start_(start),
      start_positions_(scenario.positions) {
  // The scenario's part-filled orders were filled earlier in the day: their fills are the
  // day's first executions.
  Placed ignored;
  for (const auto& o : orders_) {
    if (o.filled > 0) record_execution(o, o.filled, o.average_fill_price.value_or(o.contract.price), std::nullopt, ignored);
  }
}

bool Book::claim_client_id(long long client_id) {
  std::lock_guard lock(mutex_);
  if (client_ids_.count(client_id)) return false;
  client_ids_.insert(client_id);
  moves_.erase(client_id);  // nobody was there to hear them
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

Order* Book::find(long long client_id, long long order_id) {
  auto it = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) {
    return o.client_id == client_id && o.order_id == order_id;
  });
  return it == orders_.end() ? nullptr : &*it;
}

long long Book::quote_step(Clock::time_point now) const {
  const auto interval = std::max(scenario_.market_data.tick_interval, std::chrono::milliseconds(1));
  return now <= start_ ? 0 : static_cast<long long>((now - start_) / interval);
}

std::optional<Quote> Book::quote(const Contract& contract) const {
  if (scenario_.market_data.closed.count(contract.symbol)) return std::nullopt;  // no bid or ask to trade on
  return quote_at(contract, step_, scenario_.market_data.path_of(contract.symbol));
}

bool Book::waits_for_parent(const Order& o) const {
  if (o.parent_id == 0) return false;
  const auto parent = std::find_if(orders_.begin(), orders_.end(), [&](const Order& p) {
    return p.client_id == o.client_id && p.order_id == o.parent_id;
  });
  return parent == orders_.end() || parent->status != "Filled";
}

// Submitted, or PreSubmitted with nothing to wait for (a scenario's stop waiting for its
// trigger), as TWS shows a stop.
bool Book::workable(const Order& o) const {
  if (o.held) return false;
  if (o.status == "Submitted") return true;
  return o.status == "PreSubmitted" && !waits_for_parent(o);
}

std::variant<Refusal, Placed> Book::place(long long client_id, const PlaceOrderRequest& r) {
  std::lock_guard lock(mutex_);
  if (Order* held = find(client_id, r.order_id)) {
    if (held->status == "Filled") return Refusal{104, "Can't modify a filled order."};
    if (!is_working(*held)) return Refusal{103, "Duplicate order id"};
    return change(*held, r);
  }
  const Contract* contract = find_contract(r);
  if (!contract) return Refusal{200, "No security definition has been found for the request"};
  if (auto refusal = incomplete_order(r)) return *refusal;
  if (r.parent_id != 0) {
    const Order* parent = find(client_id, r.parent_id);
    if (!parent || !is_working(*parent)) return Refusal{10006, "Missing parent order."};
  }

  Order order;
  order.order_id = r.order_id;
  order.perm_id = next_perm_id_++;
  order.client_id = client_id;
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
  order.oca_group = r.oca_group;
  order.oca_type = r.oca_type;
  order.parent_id = r.parent_id;
  order.trail_stop_price = r.trail_stop_price;
  order.trailing_percent = r.trailing_percent;
  order.lmt_price_offset = r.lmt_price_offset;
  order.held = !r.transmit;
  order.status = "PreSubmitted";
  next_valid_id_ = std::max(next_valid_id_, r.order_id + 1);
  orders_.push_back(order);
  const std::size_t index = orders_.size() - 1;

  Placed placed;
  placed.states.push_back(order);
  if (order.held) return placed;
  release_group(index, placed);
  start(index, placed);
  return placed;
}

// Only prices, sizes, the time in force, the trailing figures and the OCA group may change;
// what is not sent again is gone (an OCA group left out leaves the group).
std::variant<Refusal, Placed> Book::change(Order& o, const PlaceOrderRequest& r) {
  const Contract* contract = find_contract(r);
  if (!contract || contract->con_id != o.contract.con_id || r.action != o.action || r.order_type != o.order_type ||
      (!r.account.empty() && r.account != o.account)) {
    return mismatch();
  }
  if (auto refusal = incomplete_order(r)) return *refusal;
  if (o.parent_id != 0) {
    const Order* parent = find(o.client_id, o.parent_id);
    const bool parent_filled = parent && parent->status == "Filled";
    if (r.parent_id == o.parent_id && parent_filled) {
      return Refusal{135, fmt::format("Can't find order with id = {}", o.parent_id)};
    }
    if (r.parent_id != o.parent_id && !(r.parent_id == 0 && parent_filled)) return mismatch();
    o.parent_id = r.parent_id;
  } else if (r.parent_id != 0) {
    return mismatch();
  }
  // TWS's fact sheets give no code for this; 134 is its documented "Modify order failed."
  if (r.quantity && *r.quantity < o.filled - tiny) {
    return Refusal{134, fmt::format("Modify order failed. The quantity {} is below the {} already filled.",
                                    number_text(*r.quantity), number_text(o.filled))};
  }
  const bool trailing = o.order_type == "TRAIL" || o.order_type == "TRAIL LIMIT";
  const bool trail_changed = trailing && (r.aux_price != o.aux_price || r.trailing_percent != o.trailing_percent);
  o.quantity = r.quantity.value_or(o.quantity);
  o.limit_price = r.limit_price;
  o.aux_price = r.aux_price;
  if (!r.tif.empty()) o.tif = r.tif;
  o.outside_rth = r.outside_rth;
  o.order_ref = r.order_ref;
  o.oca_group = r.oca_group;
  o.oca_type = r.oca_type;
  o.trailing_percent = r.trailing_percent;
  o.lmt_price_offset = r.lmt_price_offset;
  if (r.trail_stop_price) o.trail_stop_price = r.trail_stop_price;
  // A new trail is measured from the best price so far at once, not from the next quote on.
  if (trail_changed && !o.triggered) retrail(o);
  const std::size_t index = static_cast<std::size_t>(&o - orders_.data());
  Placed placed;
  if (o.filled > 0 && o.remaining() <= tiny) {
    // Cut down to what has filled: nothing is left to work.
    o.status = "Filled";
    placed.states.push_back(o);
    after_fill(index, 0, placed);
    return placed;
  }
  const bool release = o.held && r.transmit;
  o.held = o.held && !r.transmit;
  placed.states.push_back(o);
  if (release) {
    release_group(index, placed);
    start(index, placed);
  } else {
    work(index, placed);  // a stop moved through the market triggers now
  }
  return placed;
}

void Book::release_group(std::size_t index, Placed& out) {
  const Order o = orders_[index];
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    Order& g = orders_[i];
    if (i == index || !g.held || g.client_id != o.client_id || !is_working(g)) continue;
    const bool family = (o.parent_id != 0 && (g.order_id == o.parent_id || g.parent_id == o.parent_id)) ||
                        g.parent_id == o.order_id;
    const bool oca = !o.oca_group.empty() && g.oca_group == o.oca_group;
    if (!family && !oca) continue;
    g.held = false;
  }
  // Parents first, so their children see whether they filled.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < orders_.size(); ++i) {
      const Order& g = orders_[i];
      if (i == index || g.client_id != o.client_id || g.held || g.status != "PreSubmitted") continue;
      if ((g.parent_id == 0) == (pass == 0)) start(i, out);
    }
  }
}

void Book::start(std::size_t index, Placed& out) {
  Order& o = orders_[index];
  if (o.held || o.status != "PreSubmitted" || waits_for_parent(o)) return;
  o.status = "Submitted";
  out.states.push_back(o);
  if (o.order_type == "MKT") {
    fill(index, o.remaining(), o.contract.price, out);
  } else {
    work(index, out);
  }
}

void Book::work(std::size_t index, Placed& out) {
  Order& o = orders_[index];
  if (!workable(o)) return;
  const auto q = quote(o.contract);
  if (!q) return;
  if (is_stop_type(o.order_type) && !reaches_stop(o, *q)) return;
  if (auto f = fill_on(o, *q)) fill(index, f->quantity, f->price, out);
}

void Book::fill(std::size_t index, double quantity, double price, Placed& out) {
  Order& o = orders_[index];
  const double before = o.filled;
  o.filled += quantity;
  // Rounded so that equal prices average to themselves, not to a binary neighbour.
  o.average_fill_price =
      std::round((o.average_fill_price.value_or(0) * before + price * quantity) / o.filled * 1e8) / 1e8;
  o.last_fill_price = price;
  if (o.remaining() <= tiny) o.status = "Filled";
  out.states.push_back(o);
  std::optional<double> realized;
  out.positions.push_back(move_position(o, quantity, price, realized));
  record_execution(o, quantity, price, realized, out);
  if (realized) {
    realized_[o.account] += *realized;
    realized_by_position_[{o.account, o.contract.con_id}] += *realized;
  }
  after_fill(index, quantity, out);
}

void Book::record_execution(const Order& o, double quantity, double price, std::optional<double> realized,
                            Placed& out) {
  Execution e;
  // TWS's execution ids: hex groups with a running number before the last part.
  e.exec_id = fmt::format("0000e215.{:08x}.01.01", next_exec_++);
  e.order_id = o.order_id;
  e.perm_id = o.perm_id;
  e.client_id = o.client_id;
  e.account = o.account;
  e.contract = o.contract;
  e.side = o.action == "BUY" ? "BOT" : "SLD";
  e.shares = quantity;
  e.price = price;
  e.cum_qty = o.filled;
  e.avg_price = o.average_fill_price.value_or(price);
  e.order_ref = o.order_ref;
  e.unix_seconds = static_cast<long long>(std::time(nullptr));
  e.realized = realized;
  executions_.push_back(e);
  out.executions.push_back(std::move(e));
}

// A complete fill cancels the rest of its OCA group (a bracket's children are one) and
// starts its children. A partial fill cancels the rest of an OCA type 1 group; types 2 and 3
// and a bracket's children are reduced by what filled.
void Book::after_fill(std::size_t index, double quantity, Placed& out) {
  const Order o = orders_[index];
  const bool complete = o.status == "Filled";
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    Order& s = orders_[i];
    if (i == index || s.client_id != o.client_id || !is_working(s)) continue;
    const bool bracket_sibling = o.parent_id != 0 && s.parent_id == o.parent_id;
    const bool oca_sibling = !o.oca_group.empty() && s.oca_group == o.oca_group;
    if (!bracket_sibling && !oca_sibling) continue;
    if (complete || (oca_sibling && !bracket_sibling && o.oca_type == 1)) {
      cancel_at(i, out);
      continue;
    }
    s.quantity = std::max(s.filled, s.quantity - quantity);
    if (s.remaining() <= tiny) {
      cancel_at(i, out);
    } else {
      out.states.push_back(s);
    }
  }
  if (!complete) return;
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    if (orders_[i].client_id == o.client_id && orders_[i].parent_id == o.order_id) start(i, out);
  }
}

void Book::cancel_at(std::size_t index, Placed& out) {
  orders_[index].status = "Cancelled";
  out.states.push_back(orders_[index]);
  const Order o = orders_[index];
  for (std::size_t i = 0; i < orders_.size(); ++i) {
    if (orders_[i].client_id == o.client_id && orders_[i].parent_id == o.order_id && is_working(orders_[i])) {
      cancel_at(i, out);
    }
  }
}

Position Book::move_position(const Order& order, double quantity, double price, std::optional<double>& realized) {
  const double signed_quantity = order.action == "BUY" ? quantity : -quantity;
  auto it = std::find_if(positions_.begin(), positions_.end(), [&](const Position& p) {
    return p.account == order.account && p.contract.con_id == order.contract.con_id;
  });
  if (it == positions_.end()) {
    positions_.push_back({order.account, order.contract, 0, 0});
    it = positions_.end() - 1;
  }
  const double before = it->quantity;
  const double after = before + signed_quantity;
  if (before != 0 && (before > 0) != (signed_quantity > 0)) {
    const double closed = std::min(std::fabs(before), quantity);
    realized = tidy(closed * (price - it->average_cost) * (before > 0 ? 1 : -1));
  }
  if (after == 0) {
    it->average_cost = 0;
  } else if (before == 0 || (before > 0) != (after > 0)) {
    it->average_cost = price;  // opened, or flipped through zero
  } else if (std::fabs(after) > std::fabs(before)) {
    it->average_cost = (it->average_cost * std::fabs(before) + price * quantity) / std::fabs(after);
  }
  it->quantity = after;
  return *it;
}

std::variant<Refusal, Placed> Book::cancel(long long client_id, long long order_id) {
  std::lock_guard lock(mutex_);
  Order* o = find(client_id, order_id);
  if (!o) return Refusal{10147, fmt::format("OrderId {} that needs to be cancelled is not found.", order_id)};
  if (!is_working(*o)) {
    return Refusal{10148, fmt::format("OrderId {} that needs to be cancelled cannot be cancelled, state: {}.",
                                      order_id, o->status)};
  }
  Placed cancelled;
  cancel_at(static_cast<std::size_t>(o - orders_.data()), cancelled);
  return cancelled;
}

void Book::set_position(const Position& position) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(positions_.begin(), positions_.end(), [&](const Position& p) {
    return p.account == position.account && p.contract.con_id == position.contract.con_id;
  });
  if (it == positions_.end()) {
    positions_.push_back(position);
  } else {
    *it = position;
  }
}

std::optional<Placed> Book::push(Order order) {
  std::lock_guard lock(mutex_);
  auto held = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) {
    return o.client_id == order.client_id && o.order_id == order.order_id;
  });
  if (held != orders_.end() && !is_working(*held)) return std::nullopt;
  if (order.perm_id == 0) order.perm_id = held != orders_.end() ? held->perm_id : next_perm_id_++;
  next_valid_id_ = std::max(next_valid_id_, order.order_id + 1);
  const double filled_before = held != orders_.end() ? held->filled : 0;
  const double paid_before = held != orders_.end() ? filled_before * held->average_fill_price.value_or(0) : 0;
  if (held != orders_.end()) {
    *held = order;
  } else {
    orders_.push_back(order);
  }
  Placed placed;
  placed.states.push_back(order);
  if (const double more = order.filled - filled_before; more > tiny) {
    const double price = (order.filled * order.average_fill_price.value_or(0) - paid_before) / more;
    record_execution(order, more, std::round(price * 1e8) / 1e8, std::nullopt, placed);
  }
  return placed;
}

void Book::advance(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const long long target = quote_step(now);
  while (step_ < target) {
    ++step_;
    for (std::size_t i = 0; i < orders_.size(); ++i) {
      if (!workable(orders_[i])) continue;
      // Nobody is there to hear what happens to a client that is not connected.
      Placed unheard;
      const long long owner = orders_[i].client_id;
      work(i, client_ids_.count(owner) ? moves_[owner] : unheard);
    }
  }
}

Placed Book::take_moves(long long client_id) {
  std::lock_guard lock(mutex_);
  auto it = moves_.find(client_id);
  if (it == moves_.end()) return {};
  Placed out = std::move(it->second);
  moves_.erase(it);
  return out;
}

std::optional<Book::Clock::time_point> Book::next_step() {
  std::lock_guard lock(mutex_);
  if (std::none_of(orders_.begin(), orders_.end(), [&](const Order& o) { return workable(o); })) return std::nullopt;
  const auto interval = std::max(scenario_.market_data.tick_interval, std::chrono::milliseconds(1));
  return start_ + interval * (step_ + 1);
}

std::optional<Book::Clock::time_point> Book::next_step_for(long long client_id) {
  std::lock_guard lock(mutex_);
  const bool moving = std::any_of(orders_.begin(), orders_.end(), [&](const Order& o) {
    return o.client_id == client_id && workable(o);
  });
  if (!moving) return std::nullopt;
  const auto interval = std::max(scenario_.market_data.tick_interval, std::chrono::milliseconds(1));
  return start_ + interval * (step_ + 1);
}

std::vector<Execution> Book::executions(long long client_id, const ExecutionQuery& q) {
  std::lock_guard lock(mutex_);
  std::vector<Execution> out;
  for (const auto& e : executions_) {
    if (client_id != 0 && e.client_id != client_id) continue;
    if (q.client_id != 0 && e.client_id != q.client_id) continue;
    if (!q.account.empty() && e.account != q.account) continue;
    if (q.after && e.unix_seconds < *q.after) continue;
    if (!q.symbol.empty() && !same_text(q.symbol, e.contract.symbol)) continue;
    if (!q.sec_type.empty() && !same_text(q.sec_type, e.contract.sec_type)) continue;
    if (!q.exchange.empty() && !same_text(q.exchange, execution_exchange(e.contract))) continue;
    if (!q.side.empty() && !same_text(q.side, e.side == "BOT" ? "BUY" : "SELL")) continue;
    out.push_back(e);
  }
  return out;
}

double Book::mark(const Contract& contract, long long step) const {
  const auto* path = scenario_.market_data.path_of(contract.symbol);
  return path ? quote_at(contract, step, path).last : contract.price;
}

double Book::unrealized(const std::vector<Position>& positions, const std::string& account, long long con_id,
                        long long step) const {
  double sum = 0;
  for (const auto& p : positions) {
    if (p.account != account || (con_id != 0 && p.contract.con_id != con_id)) continue;
    sum += p.quantity * (mark(p.contract, step) - p.average_cost);
  }
  return sum;
}

// The day's P&L is what the fills realized plus how far the unrealized figure moved since
// the start, on top of the scenario's own figures for the day so far.
PnL Book::pnl(const std::string& account, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const PnlStep* scripted = nullptr;
  for (const auto& step : scenario_.pnl_timeline) {
    if (step.account == account && now >= start_ + step.after) scripted = &step;
  }
  if (scripted) return scripted->pnl;
  const long long step = quote_step(now);
  const double moved = unrealized(positions_, account, 0, step) - unrealized(start_positions_, account, 0, 0);
  const auto realized = realized_.find(account);
  const double realized_today = realized != realized_.end() ? realized->second : 0;
  const auto base = scenario_.pnl.find(account);
  PnL out = base != scenario_.pnl.end() ? base->second : PnL{};
  if (moved == 0 && realized == realized_.end()) return out;
  out.daily = tidy(out.daily + realized_today + moved);
  out.unrealized = tidy(out.unrealized.value_or(0) + moved);
  out.realized = tidy(out.realized.value_or(0) + realized_today);
  return out;
}

std::optional<PnlSingle> Book::pnl_single(const std::string& account, long long con_id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto held = std::find_if(positions_.begin(), positions_.end(), [&](const Position& p) {
    return p.account == account && p.contract.con_id == con_id;
  });
  if (held == positions_.end()) return std::nullopt;
  const long long step = quote_step(now);
  const auto realized = realized_by_position_.find({account, con_id});
  const double realized_today = realized != realized_by_position_.end() ? realized->second : 0;
  const double unrealized_now = unrealized(positions_, account, con_id, step);
  PnlSingle out;
  out.position = held->quantity;
  out.unrealized = tidy(unrealized_now);
  out.realized = tidy(realized_today);
  out.daily = tidy(realized_today + unrealized_now - unrealized(start_positions_, account, con_id, 0));
  out.value = tidy(held->quantity * mark(held->contract, step));
  return out;
}

}  // namespace tws_sim
