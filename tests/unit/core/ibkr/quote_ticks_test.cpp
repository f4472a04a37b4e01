// Which quote update each market data item means: one field per price tick, live and delayed
// alike, the timestamp tick's time, and nothing for what is not a price.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ibkr/quote_ticks.hpp"

namespace {

namespace tws = vellix_core::ibkr::tws;
using vellix_core::ibkr::QuoteTicks;
using vellix_core::types::PriceQuote;

PriceQuote quote(std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                 std::optional<std::int64_t> time, bool delayed) {
  PriceQuote q;
  q.symbol = "AAPL";
  q.bid = bid;
  q.ask = ask;
  q.last = last;
  q.time = time;
  q.delayed = delayed;
  return q;
}

TEST(QuoteTicks, EachPriceTickCarriesOnlyItsField) {
  struct Case {
    const char* name;
    tws::MarketDataItem item;
    std::optional<PriceQuote> want;
  };
  const std::vector<Case> cases = {
      {"bid", tws::PriceTick{1, 189.49, 100, 0}, quote(189.49, {}, {}, {}, false)},
      {"ask", tws::PriceTick{2, 189.51, 100, 0}, quote({}, 189.51, {}, {}, false)},
      {"last", tws::PriceTick{4, 189.5, 10, 0}, quote({}, {}, 189.5, {}, false)},
      {"delayed bid", tws::PriceTick{66, 10.0, 1, 0}, quote(10.0, {}, {}, {}, true)},
      {"delayed ask", tws::PriceTick{67, 11.0, 1, 0}, quote({}, 11.0, {}, {}, true)},
      {"delayed last", tws::PriceTick{68, 10.5, 1, 0}, quote({}, {}, 10.5, {}, true)},
      {"last trade time", tws::StringTick{45, "1710511200"}, quote({}, {}, {}, 1710511200000, false)},
      {"delayed last trade time", tws::StringTick{88, "1710511200"}, quote({}, {}, {}, 1710511200000, true)},
      {"a price TWS does not know", tws::PriceTick{1, std::nullopt, 0, 0}, std::nullopt},
      {"a timestamp that is not one", tws::StringTick{45, "soon"}, std::nullopt},
      {"a negative timestamp", tws::StringTick{45, "-5"}, std::nullopt},
      {"a timestamp past any date", tws::StringTick{45, "99999999999999999"}, std::nullopt},
      {"high", tws::PriceTick{6, 190.0, 0, 0}, std::nullopt},
      {"close", tws::PriceTick{9, 188.0, 0, 0}, std::nullopt},
      {"bid size", tws::SizeTick{0, 300}, std::nullopt},
      {"halted", tws::GenericTick{49, 0.0}, std::nullopt},
      {"parameters", tws::TickParams{0.01, "9c0001", 3}, std::nullopt},
      {"notice", tws::Notice{1, 10167, "Displaying delayed market data.", ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    QuoteTicks ticks("AAPL");
    EXPECT_EQ(ticks.quote_from(c.item), c.want) << c.name;
  }
}

// TWS's word that the request now gets delayed data marks live-numbered ticks delayed too,
// and its word that data is live again clears the mark.
TEST(QuoteTicks, MarketDataTypeDecidesWhetherLiveNumberedTicksAreDelayed) {
  QuoteTicks ticks("AAPL");
  EXPECT_EQ(ticks.quote_from(tws::MarketDataTypeChange{3}), std::nullopt);
  EXPECT_EQ(ticks.quote_from(tws::PriceTick{1, 5.0, 1, 0}), quote(5.0, {}, {}, {}, true));
  ticks.quote_from(tws::MarketDataTypeChange{4});
  EXPECT_EQ(ticks.quote_from(tws::PriceTick{2, 6.0, 1, 0}), quote({}, 6.0, {}, {}, true));
  ticks.quote_from(tws::MarketDataTypeChange{1});
  EXPECT_EQ(ticks.quote_from(tws::PriceTick{4, 5.5, 1, 0}), quote({}, {}, 5.5, {}, false));
}

}  // namespace
