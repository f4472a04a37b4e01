// Turning one market data item from TWS into the quote update it means, if any.
//
//   QuoteTicks ticks("AAPL");
//   for (const auto& item : items)
//     if (auto quote = ticks.quote_from(item)) send(PriceUpdate{*quote});
//
// A bid, ask or last price tick (live or delayed) gives a quote carrying that one price; the
// last-trade timestamp tick gives one carrying only its time. Every quote says whether its
// data is delayed: a delayed tick type, or TWS's word (MARKET_DATA_TYPE) that the request now
// gets delayed data. Sizes, tick parameters, notices and other tick types give nothing, and
// so does a price TWS does not know (-1, which the client already turned into absent).
#pragma once

#include <optional>
#include <cstdint>
#include <string>
#include <string_view>

#include "ibkr/tws/market_data.hpp"
#include "ibkr/convert.hpp"
#include "records/records.hpp"

namespace vellix_core::ibkr {

class QuoteTicks {
 public:
  explicit QuoteTicks(std::string symbol, bool delayed = false)
      : symbol_(std::move(symbol)), delayed_(delayed) {}

  std::optional<records::PriceQuote> quote_from(const tws::MarketDataItem& item);
  bool delayed() const noexcept { return delayed_; }

 private:
  std::string symbol_;
  bool delayed_;  // what TWS last said this request gets
};

// Epoch milliseconds from TWS's last-trade timestamp text (Unix seconds), or none when the
// text is not a plausible one.
std::optional<std::int64_t> last_trade_time_ms(std::string_view unix_seconds);

}  // namespace vellix_core::ibkr
