// Contract messages: CONTRACT_DATA (one answer to a contract-details request) and
// SYMBOL_SAMPLES (the answer to a symbol search).
#include <string_view>

#include "decoders.hpp"
#include "versions.hpp"

namespace vellix_core::ibkr::tws::decode {
namespace {

// TWS appends the expiry time to the date ("20240315 16:00" or "20240315-16:00").
std::string date_part(std::string_view text) {
  const auto cut = text.find_first_of(" -");
  return std::string(text.substr(0, cut));
}

std::vector<std::string> split_hours(std::string_view text) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const auto cut = text.find(';');
    const auto piece = text.substr(0, cut);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return pieces;
}

}  // namespace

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
  d.long_name = r.text("longName");
  c.primary_exchange = r.text("primaryExchange");
  r.skip("contractMonth");
  d.industry = r.text("industry");
  d.category = r.text("category");
  d.subcategory = r.text("subcategory");
  d.time_zone_id = r.text("timeZoneId");
  d.trading_hours = split_hours(r.view("tradingHours"));
  d.liquid_hours = split_hours(r.view("liquidHours"));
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
  if (version == versions::kFractionalSizeSupport) r.decimal("sizeMinTick");
  if (version >= versions::kSizeRules) {
    r.decimal("minSize");
    r.decimal("sizeIncrement");
    r.decimal("suggestedSizeIncrement");
  }
  return m;
}

SymbolSamples symbol_samples(FieldReader& r, int version) {
  SymbolSamples m;
  r.skip("msgId");
  m.req_id = r.int32("reqId");
  const auto count = r.count("nContractDescriptions", 6);
  m.descriptions.reserve(count);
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
