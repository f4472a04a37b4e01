// One-minute candles from ticks and from the broker's bars: where a minute starts and ends, a
// minute without a price, a late tick, and history merged under live candles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "state/candles.hpp"

namespace vellix_tui {
namespace {

using vellix_core::types::Bar;

constexpr std::int64_t k10h = 1767175200;  // 2025-12-31 10:00:00 UTC, a minute's start

struct Tick {
  std::int64_t at;
  double price;
};

std::vector<Candle> from_ticks(const std::vector<Tick>& ticks) {
  CandleSeries series;
  for (const auto& t : ticks) series.add_price(t.at, t.price);
  return {series.candles().begin(), series.candles().end()};
}

TEST(Candles, TicksMakeOneCandleAMinute) {
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
    std::vector<Candle> candles;
  };
  const std::vector<Case> cases = {
      {"one minute's ticks: open first, close last, high and low between",
       {{k10h + 1, 10.0}, {k10h + 20, 10.5}, {k10h + 40, 9.8}, {k10h + 59, 10.2}},
       {{k10h, 10.0, 10.5, 9.8, 10.2}}},
      {"second 60 opens the next minute",
       {{k10h + 59, 10.0}, {k10h + 60, 11.0}},
       {{k10h, 10.0, 10.0, 10.0, 10.0}, {k10h + 60, 11.0, 11.0, 11.0, 11.0}}},
      {"minutes without a price leave a gap, no made-up candles",
       {{k10h + 5, 10.0}, {k10h + 190, 12.0}},
       {{k10h, 10.0, 10.0, 10.0, 10.0}, {k10h + 180, 12.0, 12.0, 12.0, 12.0}}},
      {"a late tick of a closed minute does not rewrite it",
       {{k10h + 5, 10.0}, {k10h + 65, 11.0}, {k10h + 30, 50.0}},
       {{k10h, 10.0, 10.0, 10.0, 10.0}, {k10h + 60, 11.0, 11.0, 11.0, 11.0}}},
      {"a price that is not a number moves nothing",
       {{k10h + 5, 10.0}, {k10h + 6, std::nan("")}},
       {{k10h, 10.0, 10.0, 10.0, 10.0}}},
      {"before 1970 a minute still starts at its floor",
       {{-30, 5.0}},
       {{-60, 5.0, 5.0, 5.0, 5.0}}},
  };
  for (const auto& c : cases) EXPECT_EQ(from_ticks(c.ticks), c.candles) << c.name;
}

TEST(Candles, ADayOfMinutesAtMost) {
  CandleSeries series;
  for (std::int64_t m = 0; m < static_cast<std::int64_t>(kMaxCandles) + 5; ++m) series.add_price(k10h + m * 60, 1.0);
  ASSERT_EQ(series.candles().size(), kMaxCandles);
  EXPECT_EQ(series.candles().front().minute, k10h + 5 * 60);
}

TEST(Candles, BarsFillTheHistoryUnderTheLiveCandles) {
  CandleSeries series;
  series.add_price(k10h + 120 + 10, 10.40);  // 10:02, seen live from its 10th second
  series.add_price(k10h + 120 + 50, 10.10);
  series.add_price(k10h + 180 + 1, 10.20);   // 10:03, newer than any bar
  EXPECT_FALSE(series.backfilled());
  series.add_bars({Bar{k10h, 10.0, 10.3, 9.9, 10.2, 500},
                   Bar{k10h + 60, 10.2, 10.2, 10.0, 10.1, std::nullopt},
                   // The broker saw 10:02 from its start: its open, the wider range, the live close.
                   Bar{k10h + 120, 10.1, 10.6, 10.05, 10.3, 700},
                   // Out of order: dropped, never put before the bar it follows.
                   Bar{k10h + 60, 99, 99, 99, 99, 1}});
  EXPECT_TRUE(series.backfilled());
  const std::vector<Candle> expected = {{k10h, 10.0, 10.3, 9.9, 10.2},
                                        {k10h + 60, 10.2, 10.2, 10.0, 10.1},
                                        {k10h + 120, 10.1, 10.6, 10.05, 10.10},
                                        {k10h + 180, 10.20, 10.20, 10.20, 10.20}};
  EXPECT_EQ(std::vector<Candle>(series.candles().begin(), series.candles().end()), expected);

  // Live ticks go on moving the newest candle after the backfill.
  series.add_price(k10h + 180 + 30, 10.35);
  EXPECT_EQ(series.candles().back(), (Candle{k10h + 180, 10.20, 10.35, 10.20, 10.35}));
}

TEST(Candles, AQuoteMovesTheChartWithItsLastElseItsMiddle) {
  vellix_core::types::PriceQuote q;
  EXPECT_EQ(chart_price(q), std::nullopt);
  q.bid = 10.0;
  EXPECT_EQ(chart_price(q), std::nullopt);
  q.ask = 10.5;
  EXPECT_EQ(chart_price(q), 10.25);
  q.last = 10.4;
  EXPECT_EQ(chart_price(q), 10.4);
}

}  // namespace
}  // namespace vellix_tui
