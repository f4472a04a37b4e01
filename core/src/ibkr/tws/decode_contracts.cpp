// Contract messages: CONTRACT_DATA (one answer to a contract-details request) and
// SYMBOL_SAMPLES (the answer to a symbol search), and the contract fields that order,
// execution and position messages share.
#include <cstdint>
#include <optional>
#include <string_view>

#include "ibkr/tws/decoders.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws::decode {
namespace {

// TWS appends the expiry time to the date ("20240315 16:00" or "20240315-16:00").
std::string date_part(std::string_view text) {
  // With neither separator present, cut is npos and substr() keeps the whole text.
  const auto cut = text.find_first_of(" -");
  return std::string(text.substr(0, cut));
}

// Reads exactly four hex digits starting at `at`, in either case. Fewer than four characters left,
// or a character that is not a hex digit, gives nullopt, which the caller takes to mean "not an
// escape".
std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    // Makes room for the next digit, so "00e9" builds up as 0, 0, 0xE, 0xE9.
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
    else return std::nullopt;
  }
  return value;
}

// Picks the sequence length from the size of the code point, then puts six bits into each
// continuation byte. For 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. It
// does not check for surrogates; unescape_long_name() replaces those before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Servers at these versions write a long name's non-ASCII characters as \uXXXX escapes
// ("Soci\u00e9t\u00e9 G\u00e9n\u00e9rale"); they become UTF-8 here. A lone surrogate
// becomes U+FFFD; any other backslash stays as sent.
std::string unescape_long_name(std::string_view text) {
  // Without a backslash there is nothing to decode, so the text is copied as it is.
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The digits start two characters on, after the backslash and the u. An escape that is cut
    // short or has a bad digit leaves unit empty and is copied as plain text.
    const auto unit = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'u' ? hex4(text, i + 2)
                                                                                    : std::nullopt;
    if (!unit) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
      out += text[i];
      continue;
    }
    std::uint32_t cp = *unit;
    // An escape is six characters long: five are passed here and the sixth by the loop's own ++i.
    i += 5;
    // A high surrogate means something only together with a low one in the escape right after it.
    if (cp >= 0xD800 && cp < 0xDC00) {
      const auto low = i + 2 < text.size() && text[i + 1] == '\\' && text[i + 2] == 'u' ? hex4(text, i + 3)
                                                                                     : std::nullopt;
      if (low && *low >= 0xDC00 && *low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        // Passes the second escape. In the else branch i stays put, so whatever follows the lone
        // half is decoded on its own in the next round.
        i += 6;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace

Contract contract_fields(FieldReader& r, TradingClass trading_class) {
  Contract c;
  c.con_id = r.int32("conId");
  c.symbol = r.text("symbol");
  c.sec_type = r.text("secType");
  c.last_trade_date_or_contract_month = r.text("lastTradeDateOrContractMonth");
  c.strike = r.number("strike");
  c.right = r.text("right");
  c.multiplier = r.text("multiplier");
  c.exchange = r.text("exchange");
  c.currency = r.text("currency");
  c.local_symbol = r.text("localSymbol");
  if (trading_class == TradingClass::read) c.trading_class = r.text("tradingClass");
  return c;
}

ContractData contract_data(FieldReader& r, int version) {
  ContractData m;
  ContractDetails& d = m.details;
  Contract& c = d.contract;
  r.skip("msgId");
  if (version < versions::kSizeRules) message_version(r, 8);
  m.req_id = r.int32("reqId");
  c.symbol = r.text("symbol");
  c.sec_type = r.text("secType");
  c.last_trade_date_or_contract_month = date_part(r.view("lastTradeDateOrContractMonth"));
  c.strike = r.number("strike");
  c.right = r.text("right");
  c.exchange = r.text("exchange");
  c.currency = r.text("currency");
  c.local_symbol = r.text("localSymbol");
  d.market_name = r.text("marketName");
  c.trading_class = r.text("tradingClass");
  c.con_id = r.int32("conId");
  d.min_tick = r.number("minTick");
  if (version < versions::kSizeRules) r.int32_or_unset("mdSizeMultiplier");
  c.multiplier = r.text("multiplier");
  d.order_types = r.text("orderTypes");
  d.valid_exchanges = r.text("validExchanges");
  r.int32("priceMagnifier");
  r.int32("underConId");
  d.long_name = unescape_long_name(r.view("longName"));
  c.primary_exchange = r.text("primaryExchange");
  r.skip("contractMonth");
  d.industry = r.text("industry");
  d.category = r.text("category");
  d.subcategory = r.text("subcategory");
  d.time_zone_id = r.text("timeZoneId");
  d.trading_hours = split_list(r.view("tradingHours"), ';');
  d.liquid_hours = split_list(r.view("liquidHours"), ';');
  r.skip("evRule");
  r.number_or_unset("evMultiplier");
  const auto sec_ids = r.count("secIdListCount", 2);
  for (std::size_t i = 0; i < sec_ids; ++i) {
    r.skip("secIdTag");
    r.skip("secIdValue");
  }
  r.int32("aggGroup");
  r.skip("underSymbol");
  r.skip("underSecType");
  r.skip("marketRuleIds");
  r.skip("realExpirationDate");
  d.stock_type = r.text("stockType");
  // An unset or zero step says nothing: the quantity then keeps the wire's own decimals.
  const auto step = [](double value) { return value > 0 ? std::optional<double>(value) : std::nullopt; };
  if (version == versions::kFractionalSizeSupport) d.size_increment = step(r.decimal("sizeMinTick"));
  if (version >= versions::kSizeRules) {
    r.decimal("minSize");
    d.size_increment = step(r.decimal("sizeIncrement"));
    r.decimal("suggestedSizeIncrement");
  }
  return m;
}

SymbolSamples symbol_samples(FieldReader& r, int version) {
  SymbolSamples m;
  r.skip("msgId");
  m.req_id = r.int32("reqId");
  // Six is the least an entry can take: five contract fields and the nested count. The two gated
  // fields are not included. Because count() checks this against the fields left, a huge number
  // fails before reserve() is reached.
  const auto count = r.count("nContractDescriptions", 6);
  m.descriptions.reserve(count);
  // After a failure the reads would just return empty values, so the loop stops instead of adding
  // blank descriptions.
  for (std::size_t i = 0; i < count && r.ok(); ++i) {
    ContractDescription desc;
    Contract& c = desc.contract;
    c.con_id = r.int32("conId");
    c.symbol = r.text("symbol");
    c.sec_type = r.text("secType");
    c.primary_exchange = r.text("primaryExchange");
    c.currency = r.text("currency");
    const auto types = r.count("nDerivativeSecTypes", 1);
    desc.derivative_sec_types.reserve(types);
    for (std::size_t t = 0; t < types; ++t) desc.derivative_sec_types.push_back(r.text("derivativeSecType"));
    if (version >= versions::kBondIssuerId) {
      c.description = r.text("description");
      c.issuer_id = r.text("issuerId");
    }
    m.descriptions.push_back(std::move(desc));
  }
  return m;
}

}  // namespace vellix_core::ibkr::tws::decode
