// From a pressed chord to a line in the log, a question, or an order on its way.
#include "trading/hotkey_trader.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "broker/protection.hpp"
#include "trading/hotkey_order.hpp"

namespace vellix_tui {

namespace {

using vellix_core::types::Instrument;
using vellix_core::types::Order;
using vellix_core::types::Position;
using vellix_core::broker::is_working;

BrokerKind broker_of(const ScreenState& state) {
  return state.broker_name() == "ibkr" ? BrokerKind::ibkr : BrokerKind::dxtrade;
}

std::string account_of(const ScreenState& state) {
  return state.app().current_account_id().value_or("");
}

bool is_closing(HotkeyAction action) {
  return action == HotkeyAction::close_half || action == HotkeyAction::close_position ||
         action == HotkeyAction::flatten;
}

std::optional<vellix_core::types::PriceQuote> quote_of(const ScreenState& state,
                                                       const std::string& symbol) {
  auto it = state.app().quotes.find(symbol);
  if (it == state.app().quotes.end()) return std::nullopt;
  return it->second;
}

// "order 1234 (BUY 1 AAPL LIMIT 187.84)", as the orders pane names it.
std::string order_words_of(const Order& order, std::optional<int> precision) {
  std::string words = fmt::format("{} {} {} {}", order.side.value_or("?"),
                                  quantity_words(std::fabs(order.quantity.value_or(0))),
                                  order.instrument.value_or("?"), order.type.value_or("?"));
  // A stop is named by its trigger, as the core's order words name it.
  const bool stop = order.type == "STOP" || order.type == "STP" || order.type == "STOP_LIMIT" ||
                    order.type == "STP LMT";
  const auto price = stop ? order.stopPrice : order.limitPrice;
  if (price) words += " " + price_text(price, precision);
  return fmt::format("order {} ({})", order_key(order), words);
}

// DXtrade cancels an order by its chain id; IBKR by its order id.
std::string cancel_id(const Order& order, BrokerKind broker) {
  if (broker == BrokerKind::dxtrade && order.orderChainId) return *order.orderChainId;
  return order_key(order);
}

PlannedCancel planned_cancel(const Order& order, const ScreenState& state) {
  const std::string account = order.account.value_or(account_of(state));
  const auto instrument = state.instrument_of(order.instrument.value_or(""));
  const auto precision = instrument ? instrument->precision : std::nullopt;
  return PlannedCancel{account, cancel_id(order, broker_of(state)),
                       fmt::format("{} on {}", order_words_of(order, precision), account)};
}

bool other_clients(const Order& order) { return order.placedByOtherClient.value_or(false); }

// "order 12 (SELL 50 AAPL STOP 170.00) placed by client 0"
std::string foreign_words(const Order& order) {
  return fmt::format("order {} ({}) placed by client {}", order_key(order),
                     vellix_core::broker::order_words(order),
                     order.clientId ? std::to_string(*order.clientId) : std::string("?"));
}

// What a close must do about its position's exits before it is sent.
struct ExitPlan {
  std::vector<PlannedCancel> cancels;
  std::vector<PlannedChange> changes;
  std::vector<Order> foreign;  // another client's, beyond what this screen can touch
};

// The exits of `symbol`'s positions among `positions`, for a close that leaves `remaining`:
// cancelled when nothing remains, otherwise cut down to `remaining` where larger.
ExitPlan exit_plan(const std::string& symbol, double remaining,
                   const std::vector<Position>& positions, const ScreenState& state) {
  ExitPlan plan;
  std::set<std::string> seen;
  for (const Position& position : positions) {
    if (position_symbol(position) != symbol) continue;
    const auto protection = vellix_core::broker::position_protection(state.app().orders, position);
    for (const Order& order : protection.orders) {
      if (!seen.insert(order_key(order)).second) continue;
      const double size = std::fabs(order.quantity.value_or(0));
      if (remaining > 0 && size <= remaining) continue;
      if (other_clients(order)) {
        plan.foreign.push_back(order);
      } else if (remaining > 0) {
        PlannedCancel named = planned_cancel(order, state);
        const auto on = named.shown.rfind(" on ");
        vellix_core::types::OrderChange change;
        change.quantity = remaining;
        plan.changes.push_back(PlannedChange{
            named.account, named.order_id, change,
            fmt::format("{} to {}{}", named.shown.substr(0, on), quantity_words(remaining),
                        named.shown.substr(on)),
            symbol});
      } else {
        PlannedCancel cancel = planned_cancel(order, state);
        cancel.guards = symbol;
        plan.cancels.push_back(std::move(cancel));
      }
    }
  }
  return plan;
}

// "Order 12" or "Orders 12, 13", for a question that must fit one line.
std::string order_ids_words(const std::vector<Order>& orders) {
  std::vector<std::string> ids;
  for (const Order& order : orders) ids.push_back(order_key(order));
  return fmt::format("{} {}", ids.size() == 1 ? "Order" : "Orders", fmt::join(ids, ", "));
}

// Another client's exits are named before anything is sent, and the trader is asked even
// with confirmations off: left working, such an order opens a position when it triggers.
void ask_about_foreign(const std::vector<Order>& foreign, const std::string& subject,
                       Outgoing& outgoing, ScreenState& state, WallTime wall) {
  if (foreign.empty()) return;
  state.log(LogLevel::info, "To send: " + outgoing.shown, wall);
  for (const Order& order : foreign) {
    state.log(LogLevel::warning, fmt::format("Cannot cancel {} from here", foreign_words(order)),
              wall);
    outgoing.left.push_back(fmt::format("Not flat: {} is still working", foreign_words(order)));
  }
  outgoing.asking = Asking::always;
  outgoing.question =
      fmt::format("{}? {} stay{} working: {} a position if {} trigger{}. y/n", subject,
                  order_ids_words(foreign), foreign.size() == 1 ? "s" : "",
                  foreign.size() == 1 ? "it opens" : "they open",
                  foreign.size() == 1 ? "it" : "they", foreign.size() == 1 ? "s" : "");
}

std::vector<const Order*> working_orders(const ScreenState& state,
                                         const std::optional<std::string>& symbol) {
  std::vector<const Order*> out;
  for (const Order& order : state.app().orders) {
    if (!is_working(order)) continue;
    if (symbol && order.instrument != symbol) continue;
    out.push_back(&order);
  }
  return out;
}

}  // namespace

const Binding* HotkeyTrader::binding_for(const Key& key) const {
  for (const Binding& binding : bindings_) {
    if (binding.key == key) return &binding;
  }
  return nullptr;
}

std::vector<BrokerRequest> HotkeyTrader::decide(RailDecision decision, ScreenState& state,
                                                WallTime wall) {
  switch (decision.kind) {
    case RailDecision::Kind::log:
      if (!decision.text.empty()) state.log(decision.level, std::move(decision.text), wall);
      return {};
    case RailDecision::Kind::ask:
      state.log(LogLevel::warning, std::move(decision.text), wall);
      return {};
    case RailDecision::Kind::send: {
      BrokerRequest request{RequestKind::send, {}, {}};
      request.outgoing = std::move(decision.outgoing);
      request.id = decision.send_id;
      return {std::move(request)};
    }
  }
  return {};
}

std::vector<BrokerRequest> HotkeyTrader::submit(Outgoing outgoing,
                                                const std::optional<PressKey>& press,
                                                ScreenState& state, SteadyTime now, WallTime wall) {
  return decide(rails_.submit(std::move(outgoing), state.link(now), press, now), state, wall);
}

std::vector<BrokerRequest> HotkeyTrader::press(const Binding& binding,
                                               const std::optional<std::string>& focus,
                                               ScreenState& state, SteadyTime now, WallTime wall) {
  if (!focus) {
    state.log(LogLevel::warning, "Not sent: no symbol focused", wall);
    return {};
  }
  const PressKey press{binding.key_text, *focus};
  if (auto dropped = rails_.repeated(press, now)) {
    state.log(LogLevel::warning, std::move(*dropped), wall);
    return {};
  }
  if (auto refusal = TradingRails::link_refusal(state.link(now))) {
    state.log(LogLevel::warning, "Not sent: " + *refusal, wall);
    return {};
  }
  if (binding.action == HotkeyAction::cancel_all) return cancel_all(*focus, press, state, now, wall);
  if (broker_of(state) == BrokerKind::ibkr && is_closing(binding.action)) {
    // IBKR's pushed positions are up to 10 s old: a close acts on what the broker says now.
    const std::uint64_t token = ++next_read_;
    reads_[token] = PendingRead{binding, *focus, press, now, rails_.hold(press)};
    BrokerRequest read{RequestKind::read_positions, {}, {}, {}, token};
    // The stock's id tells its position from an option's: fetched with the read when unknown.
    if (binding.action == HotkeyAction::flatten) {
      read.every_symbol = true;
    } else if (!state.instrument_of(*focus)) {
      read.symbols = {*focus};
    }
    return {std::move(read)};
  }
  if (binding.action == HotkeyAction::flatten) {
    return flatten(state.app().positions, press, state, now, wall);
  }
  return order_tickets(binding, *focus, state.app().positions, press, state, now, wall);
}

std::vector<BrokerRequest> HotkeyTrader::order_tickets(const Binding& binding,
                                                       const std::string& symbol,
                                                       std::vector<Position> positions,
                                                       const PressKey& press, ScreenState& state,
                                                       SteadyTime now, WallTime wall) {
  MarketView market{broker_of(state), account_of(state), symbol, quote_of(state, symbol),
                    std::move(positions), state.instrument_of(symbol)};
  auto tickets = hotkey_tickets(binding, market);
  if (!tickets) {
    state.log(LogLevel::warning, "Not sent: " + tickets.error().reason, wall);
    return {};
  }
  const bool limit = binding.action == HotkeyAction::limit_buy ||
                     binding.action == HotkeyAction::limit_sell;
  if (limit && !market.instrument) {
    // The key never waits for a lookup: it prices in the default tick and says so.
    state.log(LogLevel::info,
              fmt::format("{}: instrument details not known yet, priced in default ticks", symbol),
              wall);
  }
  std::vector<PlannedOrder> planned;
  for (OrderTicket& ticket : *tickets) {
    std::string shown = describe(ticket, price_precision(market.instrument, ticket.price));
    planned.push_back(PlannedOrder{std::move(ticket), std::move(shown)});
  }
  const bool buy = planned.front().ticket.side == "BUY";
  double closed = 0;
  for (const PlannedOrder& order : planned) closed += order.ticket.quantity;
  Outgoing outgoing =
      order_outgoing(std::move(planned), is_closing(binding.action) ? Closing::yes : Closing::no);
  if (is_closing(binding.action)) {
    double held = 0;
    for (const Position& position : market.positions) {
      if (position_symbol(position) == symbol) held += std::fabs(position.quantity.value_or(0));
    }
    ExitPlan exits = exit_plan(symbol, std::max(0.0, held - closed), market.positions, state);
    outgoing.cancels = std::move(exits.cancels);
    outgoing.changes = std::move(exits.changes);
    ask_about_foreign(exits.foreign, "Close " + symbol, outgoing, state, wall);
  }
  if (market.quote) outgoing.market_price = buy ? market.quote->ask : market.quote->bid;
  outgoing.no_market_price = fmt::format("no {} for {}", buy ? "ask" : "bid", symbol);
  return submit(std::move(outgoing), press, state, now, wall);
}

std::vector<BrokerRequest> HotkeyTrader::cancel_all(const std::string& symbol,
                                                    const PressKey& press, ScreenState& state,
                                                    SteadyTime now, WallTime wall) {
  const std::string account = account_of(state);
  Outgoing outgoing;
  outgoing.names_shortfall = true;
  for (const Order* order : working_orders(state, symbol)) {
    if (other_clients(*order)) {
      outgoing.left.push_back(fmt::format("Not flat: {} is still working", foreign_words(*order)));
      continue;
    }
    outgoing.cancels.push_back(planned_cancel(*order, state));
  }
  if (outgoing.cancels.empty()) {
    state.log(LogLevel::warning, fmt::format("Not sent: no working orders in {}", symbol), wall);
    for (std::string& line : outgoing.left) state.log(LogLevel::warning, std::move(line), wall);
    return {};
  }
  const std::size_t n = outgoing.cancels.size();
  outgoing.summary = fmt::format("cancel of {} order{} in {}", n, n == 1 ? "" : "s", symbol);
  outgoing.shown = fmt::format("{} on {}", outgoing.summary, account);
  outgoing.question =
      fmt::format("Cancel {} order{} in {} on {}? y/n", n, n == 1 ? "" : "s", symbol, account);
  outgoing.closing = Closing::yes;
  return submit(std::move(outgoing), press, state, now, wall);
}

std::vector<BrokerRequest> HotkeyTrader::flatten(const std::vector<Position>& positions,
                                                 const PressKey& press, ScreenState& state,
                                                 SteadyTime now, WallTime wall) {
  const std::string account = account_of(state);
  const BrokerKind broker = broker_of(state);
  Outgoing outgoing;
  outgoing.names_shortfall = true;
  // Each position's exits guard its close; any other working order is cancelled as well.
  std::map<std::string, std::string> exit_of;  // order key -> the symbol it protects
  for (const Position& position : positions) {
    for (const Order& order :
         vellix_core::broker::position_protection(state.app().orders, position).orders) {
      exit_of.emplace(order_key(order), position_symbol(position));
    }
  }
  std::vector<Order> foreign;
  for (const Order* order : working_orders(state, std::nullopt)) {
    if (other_clients(*order)) {
      foreign.push_back(*order);
      continue;
    }
    PlannedCancel cancel = planned_cancel(*order, state);
    if (auto it = exit_of.find(order_key(*order)); it != exit_of.end()) cancel.guards = it->second;
    outgoing.cancels.push_back(std::move(cancel));
  }
  for (const Position& position : positions) {
    if (position.quantity.value_or(0) == 0) continue;
    const std::string symbol = position_symbol(position);
    const auto details = state.instrument_of(symbol);
    auto ticket = whole_close(broker, account, position, details ? details->id : std::nullopt);
    if (!ticket) {
      // The rest is still flattened; what cannot be closed safely is said.
      state.log(LogLevel::warning, "Not sent: " + ticket.error().reason, wall);
      outgoing.left.push_back(fmt::format("Not flat: the {} position is still open", symbol));
      continue;
    }
    std::string shown = describe(*ticket, std::nullopt);
    outgoing.orders.push_back(PlannedOrder{std::move(*ticket), std::move(shown)});
  }
  if (outgoing.cancels.empty() && outgoing.orders.empty()) {
    state.log(LogLevel::warning, fmt::format("Not sent: nothing to flatten on {}", account), wall);
    for (const Order& order : foreign) {
      state.log(LogLevel::warning, fmt::format("Not flat: {} is still working", foreign_words(order)),
                wall);
    }
    return {};
  }
  outgoing.summary = fmt::format("flatten {}", account);
  outgoing.shown = fmt::format("flatten {}: cancel {} orders and close {} positions", account,
                               outgoing.cancels.size(), outgoing.orders.size());
  outgoing.question = fmt::format("Flatten {}: cancel {} orders and close {} positions? y/n",
                                  account, outgoing.cancels.size(), outgoing.orders.size());
  outgoing.closing = Closing::yes;
  outgoing.asking = Asking::always;
  ask_about_foreign(foreign, fmt::format("Flatten {}", account), outgoing, state, wall);
  return submit(std::move(outgoing), press, state, now, wall);
}

std::vector<BrokerRequest> HotkeyTrader::on_positions(
    std::uint64_t token,
    const vellix_core::BasicResult<std::vector<Position>, std::string>& read,
    const std::vector<Instrument>& details, ScreenState& state, SteadyTime now, WallTime wall) {
  for (const Instrument& instrument : details) {
    if (instrument.symbol) state.store_details(*instrument.symbol, instrument);
  }
  auto it = reads_.find(token);
  if (it == reads_.end()) return {};  // too late: already reported by tick()
  PendingRead pending = std::move(it->second);
  reads_.erase(it);
  rails_.answered(pending.hold);
  if (!read) {
    state.log(LogLevel::warning, fmt::format("Not sent: positions not read: {}", read.error()), wall);
    return {};
  }
  if (pending.binding.action == HotkeyAction::flatten) {
    return flatten(*read, pending.press, state, now, wall);
  }
  return order_tickets(pending.binding, pending.symbol, *read, pending.press, state, now, wall);
}

std::vector<BrokerRequest> HotkeyTrader::cancel_order(const std::optional<std::string>& key,
                                                      ScreenState& state, SteadyTime now,
                                                      WallTime wall) {
  const Order* found = nullptr;
  for (const Order& order : state.app().orders) {
    if (key && order_key(order) == *key && is_working(order)) found = &order;
  }
  if (!found) {
    state.log(LogLevel::warning, "Not sent: no working order selected", wall);
    return {};
  }
  if (auto refusal = TradingRails::link_refusal(state.link(now))) {
    state.log(LogLevel::warning, "Not sent: " + *refusal, wall);
    return {};
  }
  PlannedCancel cancel = planned_cancel(*found, state);
  Outgoing outgoing;
  const auto on = cancel.shown.rfind(" on ");
  outgoing.summary = "cancel of " + cancel.shown.substr(0, on);
  outgoing.shown = "cancel of " + cancel.shown;
  outgoing.question = fmt::format("Cancel {}? y/n", cancel.shown);
  outgoing.cancels.push_back(std::move(cancel));
  outgoing.closing = Closing::yes;
  // SAFE sends nothing at all: a stray key must not pull a protective order either.
  outgoing.needs_arming = NeedsArming::yes;
  return submit(std::move(outgoing), std::nullopt, state, now, wall);
}

bool HotkeyTrader::toggle_arm(ScreenState& state, SteadyTime now, WallTime wall) {
  const ArmAnswer answer = rails_.toggle_arm(state.app().current_account, state.link(now));
  state.log(answer.step == ArmStep::refused ? LogLevel::warning : LogLevel::info, answer.text, wall);
  if (answer.step == ArmStep::armed) last_account_ = state.app().current_account_id();
  return answer.step == ArmStep::ask_account_id;
}

void HotkeyTrader::arm_with_typed_id(const std::string& typed, ScreenState& state, SteadyTime now,
                                     WallTime wall) {
  const ArmAnswer answer =
      rails_.arm_with_typed_id(typed, state.app().current_account, state.link(now));
  state.log(answer.step == ArmStep::refused ? LogLevel::warning : LogLevel::info, answer.text, wall);
}

std::vector<BrokerRequest> HotkeyTrader::answer(bool yes, ScreenState& state, SteadyTime now,
                                                WallTime wall) {
  return decide(rails_.answer(yes, state.link(now), now), state, wall);
}

void HotkeyTrader::on_focus_lost(ScreenState& state, WallTime wall) {
  for (auto& line : rails_.on_focus_lost()) state.log(LogLevel::warning, std::move(line), wall);
}

void HotkeyTrader::on_flatten(bool running, ScreenState& state, WallTime wall) {
  for (auto& line : rails_.on_flatten(running)) state.log(LogLevel::warning, std::move(line), wall);
}

std::vector<BrokerRequest> HotkeyTrader::tick(const std::optional<std::string>& focus,
                                              ScreenState& state, SteadyTime now, WallTime wall) {
  if (auto dropped = rails_.expire(now)) state.log(LogLevel::warning, std::move(*dropped), wall);
  for (auto& line : rails_.on_link(state.link(now))) {
    state.log(LogLevel::warning, std::move(line), wall);
  }
  for (auto& line : rails_.on_account(state.app().current_account_id())) {
    state.log(LogLevel::warning, std::move(line), wall);
  }
  for (auto it = reads_.begin(); it != reads_.end();) {
    if (now - it->second.asked < kPositionsReadLimit) {
      ++it;
      continue;
    }
    state.log(LogLevel::warning,
              fmt::format("Not sent: positions for {} not read within {} s", it->second.symbol,
                          kPositionsReadLimit.count()),
              wall);
    rails_.answered(it->second.hold);
    it = reads_.erase(it);
  }
  if (focus && state.connected() && state.want_details(*focus)) {
    return {BrokerRequest{RequestKind::instrument_details, {}, *focus}};
  }
  return {};
}

}  // namespace vellix_tui
