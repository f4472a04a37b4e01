// One-minute candles of a symbol, built from the prices of its live quotes and from the
// broker's bars of the day, for the chart. Pure: the caller gives each price its wall time.
//
//   CandleSeries series;
//   series.add_price(1767175205, 181.05);        // opens the 10:00 candle (Unix seconds)
//   series.add_bars(bars);                        // the broker's history fills in before it
//   series.candles().back().close == 181.05;
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "records/records.hpp"

namespace vellix_tui {

struct Candle {
  std::int64_t minute = 0;  // Unix seconds at the minute's start
  double open = 0;
  double high = 0;
  double low = 0;
  double close = 0;

  friend bool operator==(const Candle&, const Candle&) = default;
};

// A day of minutes: older candles go first.
inline constexpr std::size_t kMaxCandles = 24 * 60;

class CandleSeries {
 public:
  // A price seen at `unix_seconds`: opens its minute's candle or moves it. A minute with no
  // price has no candle (the chart shows the gap). A price older than the newest candle's
  // minute arrived late and is dropped: a closed candle is never rewritten by a live tick.
  void add_price(std::int64_t unix_seconds, double price);
  // The broker's bars, oldest first, each one minute. A minute not seen live takes the bar; a
  // minute seen live keeps its live close (the newer word) and widens to the bar's range, and
  // opens where the bar opened (the broker saw the minute from its start).
  void add_bars(const std::vector<vellix_core::types::Bar>& bars);

  [[nodiscard]] const std::deque<Candle>& candles() const { return candles_; }
  [[nodiscard]] bool backfilled() const { return backfilled_; }

 private:
  void trim();

  std::deque<Candle> candles_;
  bool backfilled_ = false;
};

// The price a quote moves a chart with: its last trade, else the middle of bid and ask when
// both are there; none when neither.
[[nodiscard]] std::optional<double> chart_price(const vellix_core::types::PriceQuote& quote);

}  // namespace vellix_tui
