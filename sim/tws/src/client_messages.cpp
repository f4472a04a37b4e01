// Readers of the client's shorter requests; PLACE_ORDER lives in place_order.cpp.
#include "sim/tws/src/client_messages.hpp"

#include <fmt/format.h>

#include "sim/tws/src/versions.hpp"

namespace tws_sim {

std::string_view message_name(int id) {
  switch (id) {
    case in_id::req_mkt_data: return "REQ_MKT_DATA";
    case in_id::cancel_mkt_data: return "CANCEL_MKT_DATA";
    case in_id::place_order: return "PLACE_ORDER";
    case in_id::cancel_order: return "CANCEL_ORDER";
    case in_id::req_open_orders: return "REQ_OPEN_ORDERS";
    case in_id::req_acct_data: return "REQ_ACCT_DATA";
    case in_id::req_executions: return "REQ_EXECUTIONS";
    case in_id::req_ids: return "REQ_IDS";
    case in_id::req_contract_data: return "REQ_CONTRACT_DATA";
    case in_id::req_auto_open_orders: return "REQ_AUTO_OPEN_ORDERS";
    case in_id::req_all_open_orders: return "REQ_ALL_OPEN_ORDERS";
    case in_id::req_managed_accts: return "REQ_MANAGED_ACCTS";
    case in_id::req_historical_data: return "REQ_HISTORICAL_DATA";
    case in_id::cancel_historical_data: return "CANCEL_HISTORICAL_DATA";
    case in_id::req_current_time: return "REQ_CURRENT_TIME";
    case in_id::req_global_cancel: return "REQ_GLOBAL_CANCEL";
    case in_id::req_market_data_type: return "REQ_MARKET_DATA_TYPE";
    case in_id::req_positions: return "REQ_POSITIONS";
    case in_id::req_account_summary: return "REQ_ACCOUNT_SUMMARY";
    case in_id::cancel_account_summary: return "CANCEL_ACCOUNT_SUMMARY";
    case in_id::cancel_positions: return "CANCEL_POSITIONS";
    case in_id::start_api: return "START_API";
    case in_id::req_positions_multi: return "REQ_POSITIONS_MULTI";
    case in_id::cancel_positions_multi: return "CANCEL_POSITIONS_MULTI";
    case in_id::req_account_updates_multi: return "REQ_ACCOUNT_UPDATES_MULTI";
    case in_id::cancel_account_updates_multi: return "CANCEL_ACCOUNT_UPDATES_MULTI";
    case in_id::req_matching_symbols: return "REQ_MATCHING_SYMBOLS";
    case in_id::req_pnl: return "REQ_PNL";
    case in_id::cancel_pnl: return "CANCEL_PNL";
    case in_id::req_pnl_single: return "REQ_PNL_SINGLE";
    case in_id::cancel_pnl_single: return "CANCEL_PNL_SINGLE";
    case in_id::req_completed_orders: return "REQ_COMPLETED_ORDERS";
    default: return {};
  }
}

StartApi read_start_api(FieldReader& r, int version) {
  StartApi s;
  // This is the message's own version field, fixed at 2, and not the negotiated version passed as
  // a parameter.
  r.version("version", 2);
  s.client_id = r.integer("clientId", true);
  // An older client does not send this field, so reading it regardless would record a missing
  // field. Skipping it for a newer one would leave an extra field for finish() to report.
  if (version >= ver::optional_capabilities) s.capabilities = r.text("optionalCapabilities");
  return s;
}

// The FieldReader starts past the message id, so the fields {id, "1", "42"} give 42.
long long read_versioned_id(FieldReader& r, std::string_view name) {
  r.version("version", 1);
  return r.integer(name, true);
}

long long read_req_ids(FieldReader& r) {
  r.version("version", 1);
  // Required, so an empty count is a violation, and 0 is returned.
  return r.integer("numIds", true);
}

bool read_req_auto_open_orders(FieldReader& r) {
  r.version("version", 1);
  return r.flag("bAutoBind");
}

void read_version_only(FieldReader& r) { r.version("version", 1); }

AccountSummaryRequest read_req_account_summary(FieldReader& r) {
  AccountSummaryRequest a;
  r.version("version", 1);
  a.request_id = r.integer("reqId", true);
  a.group = r.text("groupName");
  a.tags = r.text("tags");
  return a;
}

// This layout has no version field. A version check here would consume the request id and shift
// every later field by one.
PnlRequest read_req_pnl(FieldReader& r) {
  PnlRequest p;
  p.request_id = r.integer("reqId", true);
  p.account = r.text("account");
  p.model_code = r.text("modelCode");
  return p;
}

long long read_unversioned_id(FieldReader& r, std::string_view name) { return r.integer(name, true); }

CancelOrderRequest read_cancel_order(FieldReader& r, int version) {
  CancelOrderRequest c;
  r.version("version", 1);
  c.order_id = r.integer("orderId", true);
  // The time stays empty both for a client below this version and for one that sends the field
  // empty.
  if (version >= ver::manual_order_time) c.manual_cancel_time = r.text("manualOrderCancelTime");
  return c;
}

MatchingSymbolsRequest read_req_matching_symbols(FieldReader& r) {
  MatchingSymbolsRequest m;
  m.request_id = r.integer("reqId", true);
  m.pattern = r.text("pattern");
  return m;
}

ContractDataRequest read_req_contract_data(FieldReader& r, int version) {
  ContractDataRequest c;
  r.version("version", 8);
  c.request_id = r.integer("reqId", true);
  // Not required: an empty con id reads as 0 without a violation, and the contract is then
  // described by the fields that follow.
  c.con_id = r.integer("conId");
  c.symbol = r.text("symbol");
  c.sec_type = r.text("secType");
  // The value is dropped, but the call still moves the reader on. The same goes for the other bare
  // reads below, and number and flag also check the form of what they skip.
  r.text("lastTradeDateOrContractMonth");
  r.number("strike");
  r.text("right");
  r.text("multiplier");
  c.exchange = r.text("exchange");
  c.primary_exchange = r.text("primaryExchange");
  c.currency = r.text("currency");
  r.text("localSymbol");
  r.text("tradingClass");
  r.flag("includeExpired");
  r.text("secIdType");
  r.text("secId");
  if (version >= ver::bond_issuer_id) r.text("issuerId");
  return c;
}

// Every version this stand-in speaks (157 and up) has all of REQ_MKT_DATA's optional parts:
// conId (47), tradingClass (68), the delta-neutral contract (40), mktDataOptions (70) and
// regulatorySnapshot (114).
MarketDataRequest read_req_mkt_data(FieldReader& r) {
  MarketDataRequest m;
  r.version("version", 11);
  m.request_id = r.integer("reqId", true);
  m.con_id = r.integer("conId");
  m.symbol = r.text("symbol");
  m.sec_type = r.text("secType");
  r.text("lastTradeDateOrContractMonth");
  r.number("strike");
  r.text("right");
  r.text("multiplier");
  m.exchange = r.text("exchange");
  // Read to stay aligned but not kept, unlike in read_req_contract_data.
  r.text("primaryExchange");
  m.currency = r.text("currency");
  r.text("localSymbol");
  r.text("tradingClass");
  // Only a BAG carries a leg count and legs. For another type these reads would swallow the
  // delta-neutral flag and what follows it.
  if (m.sec_type == "BAG") {
    const long long legs = r.integer("comboLegsCount", true);
    // Each leg takes four fields, so a count of 2 consumes eight. The more() test ends the loop
    // when the fields run out, so a huge count in a short message cannot keep it spinning. A count
    // of zero or less reads no legs.
    for (long long i = 0; i < legs && r.more(); ++i) {
      r.integer("comboLeg.conId");
      r.integer("comboLeg.ratio");
      r.text("comboLeg.action");
      r.text("comboLeg.exchange");
    }
  }
  // The three contract fields follow only when the flag is 1. After 0 or an empty flag the next
  // field is already genericTickList.
  if (r.flag("deltaNeutralContractPresent")) {
    r.integer("deltaNeutralContract.conId");
    r.number("deltaNeutralContract.delta");
    r.number("deltaNeutralContract.price");
  }
  r.text("genericTickList");
  m.snapshot = r.flag("snapshot");
  r.flag("regulatorySnapshot");
  r.text("mktDataOptions");
  return m;
}

HistoricalDataRequest read_req_historical_data(FieldReader& r) {
  HistoricalDataRequest h;
  h.request_id = r.integer("reqId", true);
  h.con_id = r.integer("conId");
  h.symbol = r.text("symbol");
  h.sec_type = r.text("secType");
  r.text("lastTradeDateOrContractMonth");
  r.number("strike");
  r.text("right");
  r.text("multiplier");
  r.text("exchange");
  r.text("primaryExchange");
  h.currency = r.text("currency");
  r.text("localSymbol");
  r.text("tradingClass");
  r.flag("includeExpired");
  h.end = r.text("endDateTime");
  h.bar_size = r.text("barSizeSetting");
  h.duration = r.text("durationStr");
  r.flag("useRTH");
  h.what_to_show = r.text("whatToShow");
  h.format_date = r.integer("formatDate", true);
  if (h.format_date != 1 && h.format_date != 2) {
    r.violation(fmt::format("formatDate {} is not 1 or 2", h.format_date));
  }
  if (h.sec_type == "BAG") {
    const long long legs = r.integer("comboLegsCount", true);
    for (long long i = 0; i < legs && r.more(); ++i) {
      r.integer("comboLeg.conId");
      r.integer("comboLeg.ratio");
      r.text("comboLeg.action");
      r.text("comboLeg.exchange");
    }
  }
  h.keep_up_to_date = r.flag("keepUpToDate");
  r.text("chartOptions");
  if (h.bar_size.empty()) r.violation("barSizeSetting is empty");
  if (h.duration.empty()) r.violation("durationStr is empty");
  return h;
}

// The vendor's clients send version 2; @stoqey/ib sends 1, and TWS takes both.
long long read_cancel_mkt_data(FieldReader& r) {
  // Read as an integer because version() accepts just one value. An empty version reads as 0 and
  // so leaves two violations, one for being empty and one for the range.
  const long long version = r.integer("version", true);
  if (version != 1 && version != 2) r.violation(fmt::format("field version should be 1 or 2, got '{}'", version));
  return r.integer("reqId", true);
}

ExecutionsRequest read_req_executions(FieldReader& r) {
  r.version("version", 3);
  ExecutionsRequest e;
  e.request_id = r.integer("reqId", true);
  e.client_id = r.integer("clientId");
  e.account = r.text("acctCode");
  e.time = r.text("time");
  e.symbol = r.text("symbol");
  e.sec_type = r.text("secType");
  e.exchange = r.text("exchange");
  e.side = r.text("side");
  return e;
}

void read_req_acct_data(FieldReader& r) {
  r.version("version", 2);
  r.flag("subscribe");
  r.text("acctCode");
}

long long read_req_market_data_type(FieldReader& r) {
  r.version("version", 1);
  const long long type = r.integer("marketDataType", true);
  // An out-of-range type is noted but still returned, so the caller must not take the result to be
  // within 1..4.
  if (type < 1 || type > 4) r.violation(fmt::format("marketDataType {} is not 1..4", type));
  return type;
}

void read_positions_multi(FieldReader& r, bool request) {
  r.version("version", 1);
  r.integer("reqId", true);
  // One function serves both layouts: the cancel message ends after the request id, so request
  // must be false for it or the next read reports a missing field.
  if (!request) return;
  r.text("account");
  r.text("modelCode");
}

void read_account_updates_multi(FieldReader& r, bool request) {
  r.version("version", 1);
  r.integer("reqId", true);
  // As in read_positions_multi, a cancel stops here.
  if (!request) return;
  r.text("account");
  r.text("modelCode");
  r.flag("ledgerAndNLV");
}

PnlSingleRequest read_req_pnl_single(FieldReader& r) {
  PnlSingleRequest p;
  p.request_id = r.integer("reqId", true);
  p.account = r.text("account");
  p.model_code = r.text("modelCode");
  p.con_id = r.integer("conId");
  return p;
}

void read_req_completed_orders(FieldReader& r) { r.flag("apiOnly"); }

}  // namespace tws_sim
