// Market data messages: TICK_PRICE, TICK_SIZE, TICK_STRING, TICK_GENERIC, TICK_REQ_PARAMS and
// MARKET_DATA_TYPE. Their layouts have not changed within the versions this client speaks:
// TICK_PRICE carries its size (version 2) and attribute mask (version 3) at every one of them.
#include <cmath>

#include "ibkr/tws/decoders.hpp"

namespace vellix_core::ibkr::tws::decode {
namespace {

// -1 is TWS's "no value now"; a price that is not finite is no price either.
std::optional<double> known_price(std::optional<double> price) {
  if (!price || *price == -1.0 || !std::isfinite(*price)) return std::nullopt;
  return price;
}

// Every tick message opens with its id, a message version and the request id.
std::int32_t open_tick(FieldReader& r, int min_version) {
  r.skip("msgId");
  message_version(r, min_version);
  return r.int32("reqId");
}

}  // namespace

MarketData tick_price(FieldReader& r) {
  MarketData m;
  m.req_id = open_tick(r, 3);
  PriceTick tick;
  tick.tick_type = r.int32("tickType");
  tick.price = known_price(r.number_or_unset("price"));
  tick.size = r.decimal("size");
  tick.attributes = r.int32("attrMask");
  m.item = tick;
  return m;
}

MarketData tick_size(FieldReader& r) {
  MarketData m;
  m.req_id = open_tick(r, 1);
  SizeTick tick;
  tick.tick_type = r.int32("tickType");
  tick.size = r.decimal("size");
  m.item = tick;
  return m;
}

MarketData tick_string(FieldReader& r) {
  MarketData m;
  m.req_id = open_tick(r, 1);
  StringTick tick;
  tick.tick_type = r.int32("tickType");
  tick.value = r.text("value");
  m.item = std::move(tick);
  return m;
}

MarketData tick_generic(FieldReader& r) {
  MarketData m;
  m.req_id = open_tick(r, 1);
  GenericTick tick;
  tick.tick_type = r.int32("tickType");
  tick.value = r.number_or_unset("value");
  m.item = tick;
  return m;
}

MarketData tick_req_params(FieldReader& r) {
  MarketData m;
  r.skip("msgId");  // no message version
  m.req_id = r.int32("tickerId");
  TickParams params;
  params.min_tick = r.number_or_unset("minTick");
  params.bbo_exchange = r.text("bboExchange");
  params.snapshot_permissions = r.int32("snapshotPermissions");
  m.item = std::move(params);
  return m;
}

MarketData market_data_type(FieldReader& r) {
  MarketData m;
  m.req_id = open_tick(r, 1);
  m.item = MarketDataTypeChange{r.int32("marketDataType")};
  return m;
}

// No version field and no hasGaps at the versions offered (both went at 124).
HistoricalData historical_data(FieldReader& r) {
  HistoricalData m;
  r.skip("msgId");
  m.req_id = r.int32("reqId");
  m.start = r.text("startDateStr");
  m.end = r.text("endDateStr");
  const std::size_t count = r.count("itemCount", 8);
  m.bars.reserve(count);
  for (std::size_t i = 0; i < count && r.ok(); ++i) {
    HistoricalBar bar;
    bar.date = r.text("date");
    bar.open = r.number("open");
    bar.high = r.number("high");
    bar.low = r.number("low");
    bar.close = r.number("close");
    bar.volume = r.decimal("volume");
    bar.wap = r.decimal("wap");
    bar.count = r.int32("barCount");
    m.bars.push_back(std::move(bar));
  }
  return m;
}

}  // namespace vellix_core::ibkr::tws::decode
