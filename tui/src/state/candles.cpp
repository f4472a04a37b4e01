// Candles from ticks and bars.
#include "state/candles.hpp"

#include <algorithm>
#include <cmath>

namespace vellix_tui {

namespace {

std::int64_t minute_of(std::int64_t unix_seconds) {
  // Floor, not truncation: a time before 1970 still falls in its own minute.
  std::int64_t minute = unix_seconds / 60;
  if (unix_seconds % 60 < 0) --minute;
  return minute * 60;
}

}  // namespace

void CandleSeries::add_price(std::int64_t unix_seconds, double price) {
  if (!std::isfinite(price)) return;
  const std::int64_t minute = minute_of(unix_seconds);
  if (!candles_.empty() && candles_.back().minute == minute) {
    Candle& c = candles_.back();
    c.high = std::max(c.high, price);
    c.low = std::min(c.low, price);
    c.close = price;
    return;
  }
  if (!candles_.empty() && minute < candles_.back().minute) return;
  candles_.push_back({minute, price, price, price, price});
  trim();
}

void CandleSeries::add_bars(const std::vector<vellix_core::types::Bar>& bars) {
  backfilled_ = true;
  std::deque<Candle> merged;
  auto live = candles_.begin();
  for (const auto& bar : bars) {
    const std::int64_t minute = minute_of(bar.time);
    if (!merged.empty() && minute <= merged.back().minute) continue;  // out of order: keep the first
    while (live != candles_.end() && live->minute < minute) merged.push_back(*live++);
    if (live != candles_.end() && live->minute == minute) {
      Candle c = *live++;
      c.open = bar.open;
      c.high = std::max(c.high, bar.high);
      c.low = std::min(c.low, bar.low);
      merged.push_back(c);
    } else {
      merged.push_back({minute, bar.open, bar.high, bar.low, bar.close});
    }
  }
  while (live != candles_.end()) merged.push_back(*live++);
  candles_ = std::move(merged);
  trim();
}

void CandleSeries::trim() {
  while (candles_.size() > kMaxCandles) candles_.pop_front();
}

std::optional<double> chart_price(const vellix_core::types::PriceQuote& quote) {
  if (quote.last) return quote.last;
  if (quote.bid && quote.ask) return (*quote.bid + *quote.ask) / 2;
  return std::nullopt;
}

}  // namespace vellix_tui
