// From a move key to a change on its way, and from the broker's answer to the next one.
#include "trading/order_mover.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "broker/protection.hpp"
#include "trading/decimal_steps.hpp"
#include "trading/hotkey_order.hpp"

namespace vellix_tui {

namespace {

using vellix_core::types::Order;
using vellix_core::types::Position;

bool is_dxtrade(const ScreenState& state) { return state.broker_name() != "ibkr"; }

const Order* find_order(const ScreenState& state, const std::string& key) {
  const Order* found = nullptr;
  for (const Order& order : state.app().orders) {
    // The list may hold an order twice as it changed; the working one is the one to move.
    if (order_key(order) != key) continue;
    if (found == nullptr || vellix_core::broker::is_working(order)) found = &order;
  }
  return found;
}

std::string named(const Order& order) {
  return fmt::format("order {} ({})", order_key(order), vellix_core::broker::order_words(order));
}

// "order 12 (BUY 100 AAPL LIMIT)": while changes follow each other the pushed price lags the
// one sent, so a change names its prices as old → new only.
std::string named_without_price(const Order& order, double quantity) {
  return fmt::format("order {} ({} {} {} {})", order_key(order),
                     vellix_core::broker::order_side(order).value_or("?"), quantity_words(quantity),
                     vellix_core::broker::order_instrument(order).value_or("?"), order.type.value_or("?"));
}

bool has_parent(const Order& order) {
  return order.parentId && !order.parentId->empty() && *order.parentId != "0";
}

// The position `order` protects, when it is one of its exits.
std::optional<Position> protected_position(const ScreenState& state, const Order& order) {
  for (const Position& position : state.app().positions) {
    for (const Order& exit :
         vellix_core::broker::position_protection(state.app().orders, position).orders) {
      if (order_key(exit) == order_key(order)) return position;
    }
  }
  return std::nullopt;
}

std::string presses_words(MoveStep step) {
  std::vector<std::string> words;
  if (step.ticks != 0) words.push_back(fmt::format("{:+} tick{}", step.ticks, std::labs(step.ticks) == 1 ? "" : "s"));
  if (step.increments != 0) {
    words.push_back(fmt::format("{:+} increment{}", step.increments, std::labs(step.increments) == 1 ? "" : "s"));
  }
  return fmt::format("{}", fmt::join(words, ", "));
}

// DXtrade changes an order by its chain id; IBKR by its order id.
std::string change_id(const Order& order, bool dxtrade) {
  if (dxtrade && order.orderChainId) return *order.orderChainId;
  return order_key(order);
}

}  // namespace

std::vector<BrokerRequest> OrderMover::press(const std::optional<std::string>& order_key_held,
                                             MoveStep step, const TradingRails& rails,
                                             ScreenState& state, SteadyTime now, WallTime wall) {
  if (!order_key_held) {
    state.log(LogLevel::warning, "Not moved: select a working order in the orders pane", wall);
    return {};
  }
  const std::string& key = *order_key_held;
  // A change of this order is out: the press waits for it, added to the others.
  if (queue_.in_flight(key)) {
    queue_.press(key, step);
    return {};
  }
  return send(key, step, rails, state, now, wall);
}

std::vector<BrokerRequest> OrderMover::send(const std::string& key, MoveStep step,
                                            const TradingRails& rails, ScreenState& state,
                                            SteadyTime now, WallTime wall) {
  const auto refuse = [&](const std::string& why) {
    state.log(LogLevel::warning, why, wall);
    return std::vector<BrokerRequest>{};
  };
  const Order* order = find_order(state, key);
  if (order == nullptr) return refuse(fmt::format("Not moved: order {} is not among the orders", key));
  if (!vellix_core::broker::is_working(*order)) {
    return refuse(fmt::format("Not moved: {} is {}: nothing works to move", named(*order),
                              order->status.value_or("final")));
  }
  if (order->placedByOtherClient.value_or(false)) {
    return refuse(fmt::format("Not moved: {} was placed by client {}", named(*order),
                              order->clientId ? std::to_string(*order->clientId) : std::string("?")));
  }
  if (!rails.armed()) return refuse(fmt::format("SAFE, not sent: move of {}", named(*order)));
  if (auto refusal = TradingRails::link_refusal(state.link(now))) {
    return refuse(fmt::format("Not moved: {}", *refusal));
  }
  const std::string symbol = vellix_core::broker::order_instrument(*order).value_or("");
  const auto instrument = state.instrument_of(symbol);
  MoveSteps steps;
  if (instrument && instrument->priceIncrement && *instrument->priceIncrement > 0) {
    steps.tick = *instrument->priceIncrement;
  }
  steps.increment = instrument && instrument->quantityIncrement && *instrument->quantityIncrement > 0
                        ? *instrument->quantityIncrement
                        : 1.0;
  steps.price_decimals = instrument ? instrument->precision : std::nullopt;
  if (!steps.price_decimals && steps.tick > 0) steps.price_decimals = decimals_of(steps.tick);
  if (step.ticks != 0 && steps.tick <= 0) {
    return refuse(fmt::format("Not moved: {}: {}'s tick is not known yet", named(*order), symbol));
  }
  const OrderRole role = has_parent(*order)                        ? OrderRole::bracket_child
                         : protected_position(state, *order)      ? OrderRole::protection
                                                                   : OrderRole::free;
  auto shown = move_levels(*order, role);
  if (!shown) return refuse(fmt::format("Not moved: {}: {}", named(*order), shown.error()));
  auto base = targets_.find(key);
  const MoveLevels from = base != targets_.end() ? base->second : *shown;
  auto to = apply_move(from, step, steps);
  if (!to) return refuse(fmt::format("Not moved: {}: {}", named(*order), to.error()));
  if (step.ticks != 0) {
    const auto quote_it = state.app().quotes.find(symbol);
    const auto quote = quote_it == state.app().quotes.end()
                           ? std::nullopt
                           : std::optional<vellix_core::types::PriceQuote>(quote_it->second);
    if (auto refused = marketable_refusal(*to, quote, symbol, steps.price_decimals)) {
      return refuse(fmt::format("Not moved: {}: {}", named(*order), *refused));
    }
  }
  if (const auto& limit = rails.settings().max_order_quantity; limit && to->quantity > from.quantity &&
                                                                 to->quantity > *limit) {
    return refuse(fmt::format("Not moved: {}: quantity {} is above max_order_quantity {}", named(*order),
                              quantity_words(to->quantity), quantity_words(*limit)));
  }
  const auto change = change_between(from, *to);
  if (change.empty()) return {};
  const std::string words = change_words(from, *to, steps.price_decimals);
  const bool dxtrade = is_dxtrade(state);
  const std::string account = order->account.value_or(state.app().current_account_id().value_or(""));
  const std::string moved = named_without_price(*order, from.quantity);
  state.log(LogLevel::info, fmt::format("Moving {}: {}", moved, words), wall);
  queue_.press(key, step);
  targets_[key] = *to;
  const std::uint64_t id = ++next_id_;
  sent_[id] = Sent{key, symbol, moved, from, *to, dxtrade};
  BrokerRequest request{RequestKind::change_order, {}, {}};
  request.outgoing.changes.push_back(
      PlannedChange{account, change_id(*order, dxtrade), change,
                    fmt::format("{} {} on {}", moved, words, account), symbol});
  request.outgoing.summary = fmt::format("move of {}", moved);
  request.id = id;
  return {std::move(request)};
}

std::vector<BrokerRequest> OrderMover::send_waiting(const std::string& key,
                                                    std::optional<MoveStep> step,
                                                    const TradingRails& rails, ScreenState& state,
                                                    SteadyTime now, WallTime wall) {
  if (!step) {
    targets_.erase(key);
    return {};
  }
  // The presses go out as the next change; refused, the chain ends where the order stands.
  queue_.failed(key);
  auto requests = send(key, *step, rails, state, now, wall);
  if (requests.empty()) targets_.erase(key);
  return requests;
}

void OrderMover::drop(const std::string& key, const std::string& why, ScreenState& state,
                      WallTime wall) {
  const MoveStep dropped = queue_.failed(key);
  targets_.erase(key);
  replacements_.erase(key);
  if (!dropped.empty()) {
    state.log(LogLevel::warning,
              fmt::format("Not moved: the presses on order {} since ({}) are dropped: {}", key,
                          presses_words(dropped), why),
              wall);
  }
}

std::vector<BrokerRequest> OrderMover::on_answer(std::uint64_t id, const ChangeAnswer& answer,
                                                 const TradingRails& rails, ScreenState& state,
                                                 SteadyTime now, WallTime wall) {
  auto it = sent_.find(id);
  if (it == sent_.end()) return {};
  const Sent sent = std::move(it->second);
  sent_.erase(it);
  const std::string words = change_words(sent.from, sent.to, std::nullopt);
  if (!answer.ok) {
    state.log(LogLevel::error, fmt::format("Change of {} failed ({}): {}", sent.named, words, answer.text), wall);
    // On DXtrade the old order may be gone with nothing in its place: an exit's loss leaves
    // the position open to the market.
    if (sent.dxtrade && answer.text.find("cancelled") != std::string::npos) {
      const Order* order = find_order(state, sent.key);
      const auto position = order ? protected_position(state, *order) : std::nullopt;
      if (position) {
        state.log(LogLevel::error,
                  fmt::format("ALERT: the {} position ({}) is left unprotected: {} was cancelled and "
                              "not replaced",
                              position_symbol(*position), quantity_words(position->quantity.value_or(0)),
                              sent.named),
                  wall);
      }
    }
    drop(sent.key, "the change before them failed", state, wall);
    return {};
  }
  const bool renamed = sent.dxtrade && !answer.order_ids.empty() && answer.order_ids.front() != sent.key;
  if (sent.dxtrade && answer.order_ids.empty()) {
    // Cancelled then not placed: a fill came first, and there is nothing left to move.
    state.log(LogLevel::warning, fmt::format("Change of {}: {}", sent.named, answer.text), wall);
    drop(sent.key, "nothing was placed", state, wall);
    return {};
  }
  state.log(LogLevel::info, fmt::format("Changed {}: {} ({})", sent.named, words, answer.text), wall);
  if (renamed) {
    queue_.replaced(sent.key);
    replacements_[sent.key] = Replacement{answer.order_ids.front(), now};
    return tick(rails, state, now, wall);
  }
  return send_waiting(sent.key, queue_.changed(sent.key), rails, state, now, wall);
}

std::vector<BrokerRequest> OrderMover::tick(const TradingRails& rails, ScreenState& state,
                                            SteadyTime now, WallTime wall) {
  std::vector<BrokerRequest> requests;
  for (auto it = replacements_.begin(); it != replacements_.end();) {
    const std::string old_key = it->first;
    const Replacement replacement = it->second;
    const Order* seen = nullptr;
    for (const Order& order : state.app().orders) {
      if (order.orderChainId == replacement.new_id || order_key(order) == replacement.new_id) seen = &order;
    }
    if (seen == nullptr) {
      if (now - replacement.since < kReplacementLimit) {
        ++it;
        continue;
      }
      it = replacements_.erase(it);
      drop(old_key,
           fmt::format("its replacement {} was not seen within {} s", replacement.new_id,
                       kReplacementLimit.count()),
           state, wall);
      continue;
    }
    it = replacements_.erase(it);
    const std::string new_key = order_key(*seen);
    renames_.emplace_back(old_key, new_key);
    if (auto target = targets_.find(old_key); target != targets_.end()) {
      MoveLevels levels = target->second;
      targets_.erase(target);
      targets_[new_key] = levels;
    }
    for (auto& request : send_waiting(new_key, queue_.arrived(old_key, new_key), rails, state, now, wall)) {
      requests.push_back(std::move(request));
    }
  }
  return requests;
}

std::vector<std::string> OrderMover::replacing() const {
  std::vector<std::string> keys;
  for (const auto& [key, sent] : sent_) {
    if (sent.dxtrade) keys.push_back(sent.key);
  }
  for (const auto& [key, replacement] : replacements_) keys.push_back(key);
  return keys;
}

std::vector<std::pair<std::string, std::string>> OrderMover::take_renames() {
  return std::exchange(renames_, {});
}

}  // namespace vellix_tui
