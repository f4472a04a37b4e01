// Folding events into the screen's state.
#include "state/screen_state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <fmt/format.h>


namespace vellix_tui {

namespace {

namespace event = vellix_core::broker::event;
using vellix_core::types::Order;

// The log keeps this many lines; the screen never shows more.
constexpr std::size_t kLogLimit = 500;

std::string order_summary(const Order& order) {
  return fmt::format("{} {} {} {}", order.side.value_or("?"), order.instrument.value_or("?"),
                     order.type.value_or("?"), order.status.value_or("?"));
}

}  // namespace

std::string order_key(const Order& order) {
  if (order.orderId) return *order.orderId;
  if (order.orderChainId) return *order.orderChainId;
  return order.clientOrderId.value_or("");
}

std::string position_symbol(const vellix_core::types::Position& position) {
  if (position.symbol) return *position.symbol;
  if (position.positionKey && position.positionKey->positionCode) {
    return *position.positionKey->positionCode;
  }
  return "?";
}

ScreenState::ScreenState(std::string broker_name, vellix_core::state::AppState initial,
                         std::vector<std::string> watchlist, SteadyTime now)
    : broker_name_(std::move(broker_name)), app_(std::move(initial)), last_data_(now) {
  for (auto& symbol : watchlist) watch(symbol);
  // Quotes in the snapshot arrived while connecting: they are as old as the session.
  for (const auto& [symbol, quote] : app_.quotes) quote_arrivals_[symbol] = now;
}

void ScreenState::apply(vellix_core::broker::BrokerEvent ev, SteadyTime now, WallTime wall) {
  ++revision_;
  if (std::holds_alternative<event::Heartbeat>(ev)) return;
  last_data_ = now;
  if (auto* health = std::get_if<event::ConnectionHealth>(&ev)) {
    const bool lost = health->state == event::ConnectionHealthState::Lost;
    if (lost != broker_link_lost_) {
      log(lost ? LogLevel::warning : LogLevel::info,
          fmt::format("{}: {}", lost ? "Broker link lost" : "Broker link restored", health->text),
          wall);
    }
    broker_link_lost_ = lost;
  } else if (auto* update = std::get_if<event::PriceUpdate>(&ev)) {
    quote_arrivals_[update->quote.symbol] = now;
    if (auto price = chart_price(update->quote)) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch());
      candles_[update->quote.symbol].add_price(seconds.count(), *price);
    }
  }
  const bool orders_event = std::holds_alternative<event::Orders>(ev);
  std::vector<Order> before;
  if (orders_event) before = app_.orders;
  app_.apply(std::move(ev));
  if (orders_event) note_order_changes(before, wall);
}

void ScreenState::note_order_changes(const std::vector<Order>& before, WallTime wall) {
  for (const Order& order : app_.orders) {
    const std::string key = order_key(order);
    auto old = std::find_if(before.begin(), before.end(),
                            [&](const Order& o) { return order_key(o) == key; });
    if (old != before.end() && old->status == order.status) continue;
    log(LogLevel::info, fmt::format("Order {}: {}", key.empty() ? "?" : key, order_summary(order)),
        wall);
  }
}

void ScreenState::on_channel_closed(WallTime wall) {
  if (disconnected_) return;
  disconnected_ = true;
  log(LogLevel::error, "Disconnected: the broker's event stream ended (r reconnects)", wall);
}

void ScreenState::on_reconnected(vellix_core::state::AppState fresh, SteadyTime now,
                                 WallTime wall) {
  app_ = std::move(fresh);
  disconnected_ = false;
  broker_link_lost_ = false;
  last_data_ = now;
  subscribed_.clear();
  // What happened while away is the broker's to tell: the bars are asked for again.
  bars_wanted_.clear();
  for (const auto& [symbol, quote] : app_.quotes) quote_arrivals_[symbol] = now;
  log(LogLevel::info, "Connected again", wall);
}

void ScreenState::log(LogLevel level, std::string text, WallTime wall) {
  ++revision_;
  log_.push_back(LogEntry{wall, level, std::move(text)});
  while (log_.size() > kLogLimit) log_.pop_front();
}

LinkState ScreenState::link(SteadyTime now) const {
  if (disconnected_) return LinkState::disconnected;
  if (broker_link_lost_) return LinkState::degraded;
  // Only DXtrade's push thread sends heartbeats; a quiet IBKR link says nothing of its health.
  if (broker_name_ == "dxtrade" && now - last_data_ >= kStaleAfter) return LinkState::degraded;
  return LinkState::connected;
}

std::vector<std::string> ScreenState::watched_symbols() const {
  std::vector<std::string> out = asked_symbols_;
  for (const auto& position : app_.positions) {
    std::string symbol = position_symbol(position);
    if (std::find(out.begin(), out.end(), symbol) == out.end()) out.push_back(std::move(symbol));
  }
  return out;
}

bool ScreenState::watch(const std::string& symbol) {
  if (symbol.empty()) return false;
  if (std::find(asked_symbols_.begin(), asked_symbols_.end(), symbol) != asked_symbols_.end()) {
    return false;
  }
  asked_symbols_.push_back(symbol);
  ++revision_;
  return true;
}

std::vector<std::string> ScreenState::take_unsubscribed() {
  std::vector<std::string> out;
  if (disconnected_) return out;
  for (auto& symbol : watched_symbols()) {
    if (subscribed_.insert(symbol).second) out.push_back(std::move(symbol));
  }
  return out;
}

std::optional<vellix_core::types::Instrument> ScreenState::instrument_of(
    const std::string& symbol) const {
  for (const auto& instrument : app_.instruments) {
    if (instrument.symbol == symbol) return instrument;
  }
  auto it = fetched_details_.find(symbol);
  if (it == fetched_details_.end()) return std::nullopt;
  return it->second;
}

bool ScreenState::want_details(const std::string& symbol) {
  if (symbol.empty() || instrument_of(symbol)) return false;
  return details_wanted_.insert(symbol).second;
}

void ScreenState::store_details(const std::string& symbol, vellix_core::types::Instrument instrument) {
  ++revision_;
  fetched_details_[symbol] = std::move(instrument);
}

const CandleSeries* ScreenState::candles_of(const std::string& symbol) const {
  auto it = candles_.find(symbol);
  return it == candles_.end() ? nullptr : &it->second;
}

bool ScreenState::want_bars(const std::string& symbol) {
  return bars_wanted_.insert(symbol).second;
}

void ScreenState::store_bars(const std::string& symbol,
                             const std::vector<vellix_core::types::Bar>& bars) {
  ++revision_;
  candles_[symbol].add_bars(bars);
}

bool ScreenState::quote_is_stale(const std::string& symbol, SteadyTime now) const {
  if (disconnected_) return true;
  auto arrival = quote_arrival(symbol);
  return !arrival || now - *arrival >= kStaleAfter;
}

std::optional<SteadyTime> ScreenState::quote_arrival(const std::string& symbol) const {
  auto it = quote_arrivals_.find(symbol);
  if (it == quote_arrivals_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vellix_tui
