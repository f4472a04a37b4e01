/*
 * Turns one item into at most one quote with a single field set. meaning_of sorts tick types into
 * a field and a delayed flag; quote_from checks that the kind of item fits that field, then fills
 * it. The only state kept between items is `delayed_`, which a data type change sets or clears for
 * the ticks after it, so items must be passed in the order they came.
 */
#include "ibkr/quote_ticks.hpp"

#include "records/signed_decimal.hpp"

namespace vellix_core::ibkr {

namespace {

namespace tt = tws::tick_types;

enum class Field { bid, ask, last, time, none };

struct TickMeaning {
  Field field = Field::none;
  bool delayed = false;
};

TickMeaning meaning_of(std::int32_t tick_type) {
  switch (tick_type) {
    case tt::kBid: return {Field::bid, false};
    case tt::kAsk: return {Field::ask, false};
    case tt::kLast: return {Field::last, false};
    case tt::kLastTimestamp: return {Field::time, false};
    case tt::kDelayedBid: return {Field::bid, true};
    case tt::kDelayedAsk: return {Field::ask, true};
    case tt::kDelayedLast: return {Field::last, true};
    case tt::kDelayedLastTimestamp: return {Field::time, true};
    default: return {};
  }
}

}  // namespace

std::optional<std::int64_t> last_trade_time_ms(std::string_view unix_seconds) {
  const auto seconds = parse_signed_decimal<std::int64_t>(unix_seconds);
  // Past the year 9999 no timestamp is plausible, and the product in milliseconds must fit.
  if (!seconds || *seconds < 0 || *seconds > 253'402'300'799) return std::nullopt;
  // "1700000000" gives 1700000000000; the largest accepted value gives about 2.5e14, far inside 64
  // bits.
  return *seconds * 1000;
}

std::optional<records::PriceQuote> QuoteTicks::quote_from(const tws::MarketDataItem& item) {
  if (const auto* type = std::get_if<tws::MarketDataTypeChange>(&item)) {
    delayed_ = type->type == tws::market_data_types::kDelayed ||
               type->type == tws::market_data_types::kDelayedFrozen;
    return std::nullopt;
  }
  TickMeaning meaning;
  std::optional<double> price;
  std::optional<std::int64_t> time;
  if (const auto* tick = std::get_if<tws::PriceTick>(&item)) {
    meaning = meaning_of(tick->tick_type);
    // A time field must come as text and a price field as a number; a tick whose type and kind
    // disagree gives nothing.
    if (meaning.field == Field::time || !tick->price) return std::nullopt;
    price = tick->price;
  } else if (const auto* text = std::get_if<tws::StringTick>(&item)) {
    meaning = meaning_of(text->tick_type);
    if (meaning.field != Field::time) return std::nullopt;
    time = last_trade_time_ms(text->value);
    if (!time) return std::nullopt;
  }
  // Reached by unknown price tick types and by items that are neither price nor text ticks, whose
  // meaning kept its default.
  if (meaning.field == Field::none) return std::nullopt;

  records::PriceQuote quote;
  quote.symbol = symbol_;
  quote.delayed = meaning.delayed || delayed_;
  switch (meaning.field) {
    case Field::bid: quote.bid = price; break;
    case Field::ask: quote.ask = price; break;
    case Field::last: quote.last = price; break;
    case Field::time: quote.time = time; break;
    case Field::none: break;
  }
  return quote;
}

}  // namespace vellix_core::ibkr
