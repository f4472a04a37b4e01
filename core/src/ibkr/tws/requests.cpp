#include "ibkr/tws/requests.hpp"

#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/request_writer.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws::request {

std::string hello() {
  // The explicit length keeps the NUL: built from the literal alone, the string would stop at
  // "API" and hold 3 bytes, not 4.
  std::string out("API\0", 4);
  append_frame(out, versions::kOffered);
  return out;
}

std::string start_api(std::int32_t client_id) {
  FieldWriter w;
  w.add(out::kStartApi).add(2).add(client_id).empty();  // no optional capabilities
  return w.frame();
}

std::string managed_accounts() { return FieldWriter().add(out::kReqManagedAccts).add(1).frame(); }
std::string positions() { return FieldWriter().add(out::kReqPositions).add(1).frame(); }
std::string cancel_positions() { return FieldWriter().add(out::kCancelPositions).add(1).frame(); }
std::string all_open_orders() { return FieldWriter().add(out::kReqAllOpenOrders).add(1).frame(); }

TwsResult<std::string> account_summary(std::int32_t req_id, const std::string& group,
                                       const std::vector<std::string>& tags) {
  std::string joined;
  for (const auto& tag : tags) {
    // A comma goes in only once joined holds text: {"A", "B"} gives "A,B", a single tag gets no
    // comma and an empty list gives an empty field.
    if (!joined.empty()) joined += ',';
    joined += tag;
  }
  FieldWriter w;
  w.add(out::kReqAccountSummary).add(1).add(req_id).add(group).add(joined);
  return finish(w, "REQ_ACCOUNT_SUMMARY");
}

std::string cancel_account_summary(std::int32_t req_id) {
  return FieldWriter().add(out::kCancelAccountSummary).add(1).add(req_id).frame();
}

TwsResult<std::string> pnl(std::int32_t req_id, const std::string& account,
                           const std::string& model_code) {
  FieldWriter w;
  w.add(out::kReqPnl).add(req_id).add(account).add(model_code);
  return finish(w, "REQ_PNL");
}

std::string cancel_pnl(std::int32_t req_id) { return FieldWriter().add(out::kCancelPnl).add(req_id).frame(); }

TwsResult<std::string> pnl_single(std::int32_t req_id, const std::string& account,
                                  const std::string& model_code, std::int32_t con_id) {
  FieldWriter w;
  w.add(out::kReqPnlSingle).add(req_id).add(account).add(model_code).add(con_id);
  return finish(w, "REQ_PNL_SINGLE");
}

std::string cancel_pnl_single(std::int32_t req_id) {
  return FieldWriter().add(out::kCancelPnlSingle).add(req_id).frame();
}

std::string current_time() { return FieldWriter().add(out::kReqCurrentTime).add(1).frame(); }

TwsResult<std::string> executions(std::int32_t req_id, const ExecutionFilter& f) {
  FieldWriter w;
  w.add(out::kReqExecutions).add(3).add(req_id);
  w.add(f.client_id).add(f.account).add(f.time).add(f.symbol).add(f.sec_type).add(f.exchange).add(f.side);
  return finish(w, "REQ_EXECUTIONS");
}

TwsResult<std::string> cancel_order(OrderId id, const std::string& manual_cancel_time, int version) {
  FieldWriter w;
  w.add(out::kCancelOrder).add(1).add(id);
  // Below this version the field is left out whole rather than sent empty, and manual_cancel_time
  // is ignored.
  if (version >= versions::kManualOrderTime) w.add(manual_cancel_time);
  return finish(w, "CANCEL_ORDER");
}

TwsResult<std::string> matching_symbols(std::int32_t req_id, const std::string& pattern) {
  FieldWriter w;
  w.add(out::kReqMatchingSymbols).add(req_id).add(pattern);
  return finish(w, "REQ_MATCHING_SYMBOLS");
}

TwsResult<std::string> contract_details(std::int32_t req_id, const Contract& c, int version) {
  FieldWriter w;
  w.add(out::kReqContractData).add(8).add(req_id);
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class).add(c.include_expired);
  w.add(c.sec_id_type).add(c.sec_id);
  // This field comes last, so the ones before it keep their places whether or not it is sent.
  if (version >= versions::kBondIssuerId) w.add(c.issuer_id);
  return finish(w, "REQ_CONTRACT_DATA");
}

// Every version offered is above 124, where the request lost its version field.
TwsResult<std::string> historical_data(std::int32_t req_id, const Contract& c,
                                       const HistoricalQuery& query) {
  constexpr std::int32_t kUnixSeconds = 2;
  FieldWriter w;
  w.add(out::kReqHistoricalData).add(req_id);
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class).add(c.include_expired);
  w.add(query.end).add(query.bar_size).add(query.duration).add(query.regular_hours);
  w.add(query.what_to_show).add(kUnixSeconds);
  w.add(false).empty();  // keepUpToDate, chartOptions
  return finish(w, "REQ_HISTORICAL_DATA");
}

std::string cancel_historical_data(std::int32_t req_id) {
  return FieldWriter().add(out::kCancelHistoricalData).add(1).add(req_id).frame();
}

TwsResult<std::string> market_data(std::int32_t req_id, const Contract& c) {
  FieldWriter w;
  w.add(out::kReqMktData).add(11).add(req_id);
  // The same twelve contract fields, in the same order, as in contract_details(); include_expired,
  // sec_id_type and sec_id are not part of this message.
  w.add(c.con_id).add(c.symbol).add(c.sec_type).add(c.last_trade_date_or_contract_month);
  w.add(c.strike).add(c.right).add(c.multiplier).add(c.exchange).add(c.primary_exchange);
  w.add(c.currency).add(c.local_symbol).add(c.trading_class);
  w.add(false);  // no delta-neutral contract
  w.empty();     // generic tick list: the default ticks only
  w.add(false).add(false);  // snapshot, regulatory snapshot (which TWS charges for)
  w.empty();     // market data options
  return finish(w, "REQ_MKT_DATA");
}

std::string cancel_market_data(std::int32_t req_id) {
  return FieldWriter().add(out::kCancelMktData).add(2).add(req_id).frame();
}

std::string market_data_type(std::int32_t type) {
  return FieldWriter().add(out::kReqMarketDataType).add(1).add(type).frame();
}

}  // namespace vellix_core::ibkr::tws::request
