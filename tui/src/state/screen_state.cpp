// Folding events into the screen's state.
#include "state/screen_state.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "broker/reconnect_lines.hpp"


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

// What an order has filled, unsigned (DXtrade signs a sell's quantities), and at what average
// price. The legs carry it where the broker reports legs.
double filled_of(const Order& order) {
  std::optional<double> filled = order.filledQuantity;
  if (order.legs && !order.legs->empty() && order.legs->front().filledQuantity) {
    filled = order.legs->front().filledQuantity;
  }
  return std::abs(filled.value_or(0.0));
}

std::optional<double> average_price_of(const Order& order) {
  if (order.legs && !order.legs->empty() && order.legs->front().averagePrice) {
    return order.legs->front().averagePrice;
  }
  return order.averagePrice;
}

// A price as the screen shows prices: the instrument's decimals when known, at least two,
// and never fewer than the price itself needs.
std::string fill_price_text(double price, std::optional<int> precision) {
  std::string shortest = fmt::format("{}", price);
  const auto point = shortest.find('.');
  const int own = point == std::string::npos || shortest.find('e') != std::string::npos
                      ? 0
                      : static_cast<int>(shortest.size() - point - 1);
  const int decimals = std::max({2, precision.value_or(0), std::min(own, 8)});
  return fmt::format("{:.{}f}", price, decimals);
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
  if (std::holds_alternative<event::Reconnecting>(ev) || std::holds_alternative<event::Reconciled>(ev) ||
      std::holds_alternative<event::ReconnectStopped>(ev)) {
    on_link_event(ev, now, wall);
    return;
  }
  last_data_ = now;
  if (auto* health = std::get_if<event::ConnectionHealth>(&ev)) {
    note_health(*health, wall);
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

void ScreenState::note_health(const event::ConnectionHealth& health, WallTime wall) {
  const bool lost = health.state == event::ConnectionHealthState::Lost;
  switch (health.subject) {
    case event::HealthSubject::server_link:
      if (lost != broker_link_lost_) {
        log(lost ? LogLevel::warning : LogLevel::info,
            fmt::format("{}: {}", lost ? "Broker link lost" : "Broker link restored", health.text), wall);
      }
      broker_link_lost_ = lost;
      return;
    case event::HealthSubject::heartbeat:
      if (lost != heartbeat_missed_) {
        log(lost ? LogLevel::warning : LogLevel::info,
            fmt::format("{}: {}", lost ? "Broker not answering" : "Broker answering again", health.text), wall);
      }
      heartbeat_missed_ = lost;
      return;
    case event::HealthSubject::market_data_farm: {
      const std::string farm = health.farm.empty() ? "?" : health.farm;
      const bool was_broken = broken_quote_farms_.count(farm) > 0;
      if (lost) {
        broken_quote_farms_.insert(farm);
      } else {
        broken_quote_farms_.erase(farm);
      }
      if (lost != was_broken) {
        const char* what = lost ? "broken, quotes stale until it is back" : "OK";
        log(lost ? LogLevel::warning : LogLevel::info,
            fmt::format("Market data farm {} {}: {}", farm, what, health.text), wall);
      }
      return;
    }
    case event::HealthSubject::historical_data_farm:
    case event::HealthSubject::security_definition_farm:
      // Quotes and orders go on without these farms: worth a line only when one breaks.
      if (lost) log(LogLevel::warning, fmt::format("Data farm {} broken: {}", health.farm, health.text), wall);
      return;
  }
}

void ScreenState::note_order_changes(const std::vector<Order>& before, WallTime wall) {
  for (const Order& order : app_.orders) {
    const std::string key = order_key(order);
    auto old = std::find_if(before.begin(), before.end(),
                            [&](const Order& o) { return order_key(o) == key; });
    const double was_filled = old == before.end() ? 0.0 : filled_of(*old);
    if (old == before.end() || old->status != order.status) {
      log(LogLevel::info,
          fmt::format("Order {}: {}", key.empty() ? "?" : key, order_summary(order)), wall);
    }
    // The status says an order moved; a trader needs what filled, at what price.
    const double filled = filled_of(order);
    if (filled <= was_filled) continue;
    const std::string symbol = order.instrument.value_or("?");
    // Rounded to the quantities brokers trade, so 0.3 less 0.1 reads 0.2.
    const double part = std::round((filled - was_filled) * 1e8) / 1e8;
    std::string line = fmt::format("Filled {} {} {}", order.side.value_or("?"), part, symbol);
    if (const auto price = average_price_of(order)) {
      const auto instrument = instrument_of(symbol);
      line += " @ " + fill_price_text(*price, instrument ? instrument->precision : std::nullopt);
    }
    line += fmt::format(" (order {})", key.empty() ? "?" : key);
    log(LogLevel::info, std::move(line), wall);
  }
}

void ScreenState::on_link_event(const vellix_core::broker::BrokerEvent& ev, SteadyTime now, WallTime wall) {
  if (const auto* down = std::get_if<event::Reconnecting>(&ev)) {
    disconnected_ = true;
    reconnecting_ = ReconnectWait{down->attempt, now + std::chrono::milliseconds(down->next_attempt_ms)};
    // Every 30 s for a night would bury the log: a failed attempt is a line when its reason
    // is new.
    if (down->attempt <= 1 || down->reason != last_reconnect_reason_) {
      log(down->attempt <= 1 ? LogLevel::error : LogLevel::warning, vellix_core::broker::reconnecting_line(*down),
          wall);
    }
    last_reconnect_reason_ = down->reason;
  } else if (const auto* back = std::get_if<event::Reconciled>(&ev)) {
    disconnected_ = false;
    broker_link_lost_ = false;
    reconnecting_.reset();
    last_reconnect_reason_.clear();
    last_data_ = now;
    log(back->changes.empty() ? LogLevel::info : LogLevel::warning, back->summary, wall);
  } else if (const auto* stopped = std::get_if<event::ReconnectStopped>(&ev)) {
    reconnecting_.reset();
    disconnected_ = true;
    log(LogLevel::error, vellix_core::broker::reconnect_stopped_line(*stopped) + " (r connects again)", wall);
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
  heartbeat_missed_ = false;
  broken_quote_farms_.clear();
  last_data_ = now;
  subscribed_.clear();
  // What happened while away is the broker's to tell: the bars are asked for again.
  bars_wanted_.clear();
  for (const auto& [symbol, quote] : app_.quotes) quote_arrivals_[symbol] = now;
  log(LogLevel::info, "Connected again", wall);
}

void ScreenState::log(LogLevel level, std::string text, WallTime wall) {
  ++revision_;
  log_.push_back(LogEntry{wall, level, std::move(text), logged_++});
  while (log_.size() > kLogLimit) log_.pop_front();
}

LinkState ScreenState::link(SteadyTime now) const {
  if (disconnected_) return LinkState::disconnected;
  if (broker_link_lost_ || heartbeat_missed_) return LinkState::degraded;
  // Only DXtrade's push thread sends heartbeats as events; IBKR's own heartbeat reports as health.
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

bool ScreenState::unwatch(const std::string& symbol) {
  auto it = std::find(asked_symbols_.begin(), asked_symbols_.end(), symbol);
  if (it == asked_symbols_.end()) return false;
  asked_symbols_.erase(it);
  ++revision_;
  return true;
}

void ScreenState::mark_unknown(const std::string& symbol) {
  if (unknown_.insert(symbol).second) ++revision_;
}

bool ScreenState::is_unknown(const std::string& symbol) const { return unknown_.count(symbol) != 0; }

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
  // Which farm serves which symbol is not known here: while any market data farm is broken,
  // no quote is taken for live.
  if (disconnected_ || !broken_quote_farms_.empty()) return true;
  auto arrival = quote_arrival(symbol);
  return !arrival || now - *arrival >= kStaleAfter;
}

std::optional<SteadyTime> ScreenState::quote_arrival(const std::string& symbol) const {
  auto it = quote_arrivals_.find(symbol);
  if (it == quote_arrivals_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vellix_tui
