// The remaining messages (ERR_MSG, NEXT_VALID_ID, the end markers) and the dispatch from a
// message id to its decoder.
#include <fmt/format.h>

#include "ibkr/tws/decoders.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws {
namespace decode {

int message_version(FieldReader& r, int min) {
  // An empty version field reads as 0 and so fails any minimum of 1 or more.
  const std::int32_t version = r.int32("version");
  // If the read itself failed, version is 0 and the reader already holds its error. Checking ok()
  // avoids formatting a second message, which fail() would drop.
  if (r.ok() && version < min) r.fail("version", fmt::format("message version {} is below {}", version, min));
  return version;
}

// Walks the text by shortening the view from the front. "a,,b," gives "a", then an empty piece
// that is dropped, then "b"; the trailing comma leaves an empty view, which ends the loop.
std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const auto cut = text.find(separator);
    const auto piece = text.substr(0, cut);
    if (!piece.empty()) pieces.emplace_back(piece);
    // No separator is left, so that was the last piece. Going on would add 1 to npos, wrap to 0
    // and never shorten the text.
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return pieces;
}

ErrorMessage error_message(FieldReader& r, int version) {
  ErrorMessage m;
  r.skip("msgId");
  message_version(r, 2);
  m.notice.id = r.int32("reqId");
  m.notice.code = r.int32("errorCode");
  m.notice.text = r.text("errorString");
  // Older servers end the message at the error text, so reading on would fail it as missing a
  // field.
  if (version >= versions::kAdvancedOrderReject) {
    m.notice.advanced_order_reject_json = r.text("advancedOrderRejectJson");
  }
  return m;
}

NextValidId next_valid_id(FieldReader& r) {
  NextValidId m;
  r.skip("msgId");
  message_version(r, 1);
  m.order_id = r.int32("orderId");
  return m;
}

// Returns 0 when the marker has no request id; the callers that pass false ignore the result.
std::int32_t end_marker(FieldReader& r, bool has_req_id) {
  r.skip("msgId");
  message_version(r, 1);
  return has_req_id ? r.int32("reqId") : 0;
}

}  // namespace decode

namespace {

const char* message_name(int id) {
  switch (id) {
    case in::kTickPrice: return "TICK_PRICE";
    case in::kTickSize: return "TICK_SIZE";
    case in::kTickGeneric: return "TICK_GENERIC";
    case in::kTickString: return "TICK_STRING";
    case in::kMarketDataType: return "MARKET_DATA_TYPE";
    case in::kTickReqParams: return "TICK_REQ_PARAMS";
    case in::kOrderStatus: return "ORDER_STATUS";
    case in::kErrMsg: return "ERR_MSG";
    case in::kOpenOrder: return "OPEN_ORDER";
    case in::kNextValidId: return "NEXT_VALID_ID";
    case in::kContractData: return "CONTRACT_DATA";
    case in::kExecutionData: return "EXECUTION_DATA";
    case in::kManagedAccts: return "MANAGED_ACCTS";
    case in::kHistoricalData: return "HISTORICAL_DATA";
    case in::kContractDataEnd: return "CONTRACT_DATA_END";
    case in::kOpenOrderEnd: return "OPEN_ORDER_END";
    case in::kExecutionDataEnd: return "EXECUTION_DATA_END";
    case in::kCommissionReport: return "COMMISSION_REPORT";
    case in::kPositionData: return "POSITION_DATA";
    case in::kPositionEnd: return "POSITION_END";
    case in::kAccountSummary: return "ACCOUNT_SUMMARY";
    case in::kAccountSummaryEnd: return "ACCOUNT_SUMMARY_END";
    case in::kSymbolSamples: return "SYMBOL_SAMPLES";
    case in::kPnl: return "PNL";
    case in::kPnlSingle: return "PNL_SINGLE";
    case in::kCurrentTime: return "CURRENT_TIME";
    default: return nullptr;
  }
}

Incoming decode_known(int id, FieldReader& r, int version) {
  switch (id) {
    case in::kTickPrice: return decode::tick_price(r);
    case in::kTickSize: return decode::tick_size(r);
    case in::kTickGeneric: return decode::tick_generic(r);
    case in::kTickString: return decode::tick_string(r);
    case in::kMarketDataType: return decode::market_data_type(r);
    case in::kTickReqParams: return decode::tick_req_params(r);
    case in::kOrderStatus: return decode::order_status(r, version);
    case in::kErrMsg: return decode::error_message(r, version);
    case in::kOpenOrder: return decode::open_order(r, version);
    case in::kNextValidId: return decode::next_valid_id(r);
    case in::kContractData: return decode::contract_data(r, version);
    case in::kExecutionData: return decode::execution(r, version);
    case in::kManagedAccts: return decode::managed_accounts(r);
    case in::kHistoricalData: return decode::historical_data(r);
    case in::kContractDataEnd: return ContractDataEnd{decode::end_marker(r, true)};
    case in::kOpenOrderEnd: decode::end_marker(r, false); return OpenOrderEnd{};
    case in::kExecutionDataEnd: return ExecutionDataEnd{decode::end_marker(r, true)};
    case in::kCommissionReport: return decode::commission_report(r);
    case in::kPositionData: return decode::position(r);
    case in::kPositionEnd: decode::end_marker(r, false); return PositionEnd{};
    case in::kAccountSummary: return decode::account_summary(r);
    case in::kAccountSummaryEnd: return AccountSummaryEnd{decode::end_marker(r, true)};
    case in::kSymbolSamples: return decode::symbol_samples(r, version);
    case in::kPnl: return decode::pnl(r);
    case in::kPnlSingle: return decode::pnl_single(r);
    case in::kCurrentTime: return decode::current_time(r);
    default: return Other{id};
  }
}

}  // namespace

// Reads the id with a reader of its own, then starts a second reader at the first field again
// under the message's name. That is why the decoders begin by skipping msgId. Decoders do not
// return errors themselves: they leave them in the reader, and the result is handed out after
// finish() agrees.
TwsResult<Incoming> decode_message(std::span<const std::string_view> fields, int server_version) {
  FieldReader id_reader(fields, "TWS");
  const std::int32_t id = id_reader.int32("msgId");
  if (!id_reader.ok()) return id_reader.error();
  if (fields.empty()) return TwsError{TwsError::Cause::malformed, "malformed TWS message: no fields"};
  const char* name = message_name(id);
  // An unknown id is not an error. Its other fields are left unread, so finish() must not be
  // applied to it.
  if (name == nullptr) return Incoming{Other{id}};
  FieldReader r(fields, name);
  Incoming message = decode_known(id, r, server_version);
  // Covers both a failed read and leftover fields. In either case the decoded message, which may
  // hold defaults, is dropped.
  if (!r.finish()) return r.error();
  return message;
}

}  // namespace vellix_core::ibkr::tws
