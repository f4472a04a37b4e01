// What a market data request (REQ_MKT_DATA) streams back: ticks, the tick parameters, the
// market data type TWS chose for the request, and notices about it.
//
//   auto ticks = client->market_data(stock_contract("AAPL"));   // TwsResult<Stream<...>>
//   while (auto item = ticks->next()) {
//     if (auto* tick = std::get_if<tws::PriceTick>(&*item); tick && tick->price) use(*tick);
//   }
//
// Tick types are TWS's numbers (tick_types below names the ones this library reads). A price
// TWS sends as -1 ("no value now", e.g. a closed market's bid) or as its unset sentinel
// arrives absent: nothing above this layer can take it for a price.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "ibkr/tws/records.hpp"

namespace vellix_core::ibkr::tws {

namespace tick_types {
inline constexpr int kBid = 1;
inline constexpr int kAsk = 2;
inline constexpr int kLast = 4;
inline constexpr int kLastTimestamp = 45;  // TICK_STRING: Unix seconds
inline constexpr int kDelayedBid = 66;
inline constexpr int kDelayedAsk = 67;
inline constexpr int kDelayedLast = 68;
inline constexpr int kDelayedLastTimestamp = 88;
}  // namespace tick_types

// The market data types of REQ_MARKET_DATA_TYPE and MARKET_DATA_TYPE.
namespace market_data_types {
inline constexpr int kLive = 1;
inline constexpr int kFrozen = 2;
inline constexpr int kDelayed = 3;
inline constexpr int kDelayedFrozen = 4;
}  // namespace market_data_types

// TICK_PRICE: a price and the size that goes with it.
struct PriceTick {
  std::int32_t tick_type = 0;
  std::optional<double> price;  // absent for -1 and the unset sentinel
  double size = 0.0;
  std::int32_t attributes = 0;  // bit 0 can auto-execute, bit 1 past limit, bit 2 pre-open
  friend bool operator==(const PriceTick&, const PriceTick&) = default;
};

// TICK_SIZE.
struct SizeTick {
  std::int32_t tick_type = 0;
  double size = 0.0;
  friend bool operator==(const SizeTick&, const SizeTick&) = default;
};

// TICK_STRING, e.g. the last-trade timestamp.
struct StringTick {
  std::int32_t tick_type = 0;
  std::string value;
  friend bool operator==(const StringTick&, const StringTick&) = default;
};

// TICK_GENERIC, e.g. the halted flag.
struct GenericTick {
  std::int32_t tick_type = 0;
  std::optional<double> value;
  friend bool operator==(const GenericTick&, const GenericTick&) = default;
};

// TICK_REQ_PARAMS: sent once per request before its ticks.
struct TickParams {
  std::optional<double> min_tick;
  std::string bbo_exchange;
  std::int32_t snapshot_permissions = 0;
  friend bool operator==(const TickParams&, const TickParams&) = default;
};

// MARKET_DATA_TYPE: the type of data this request gets from now on.
struct MarketDataTypeChange {
  std::int32_t type = 0;
  friend bool operator==(const MarketDataTypeChange&, const MarketDataTypeChange&) = default;
};

using MarketDataItem =
    std::variant<PriceTick, SizeTick, StringTick, GenericTick, TickParams, MarketDataTypeChange, Notice>;

}  // namespace vellix_core::ibkr::tws
