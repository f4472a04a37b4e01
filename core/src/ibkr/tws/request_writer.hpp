// Shared by the request encoders: the outgoing message ids and the framing of a finished
// writer into bytes or an error.
#pragma once

#include <string>

#include "ibkr/tws/tws_error.hpp"
#include "ibkr/tws/field_writer.hpp"

namespace vellix_core::ibkr::tws::request {

namespace out {
inline constexpr std::int32_t kReqMktData = 1;
inline constexpr std::int32_t kCancelMktData = 2;
inline constexpr std::int32_t kPlaceOrder = 3;
inline constexpr std::int32_t kCancelOrder = 4;
inline constexpr std::int32_t kReqExecutions = 7;
inline constexpr std::int32_t kReqContractData = 9;
inline constexpr std::int32_t kReqHistoricalData = 20;
inline constexpr std::int32_t kCancelHistoricalData = 25;
inline constexpr std::int32_t kReqAllOpenOrders = 16;
inline constexpr std::int32_t kReqManagedAccts = 17;
inline constexpr std::int32_t kReqCurrentTime = 49;
inline constexpr std::int32_t kReqGlobalCancel = 58;
inline constexpr std::int32_t kReqMarketDataType = 59;
inline constexpr std::int32_t kReqPositions = 61;
inline constexpr std::int32_t kReqAccountSummary = 62;
inline constexpr std::int32_t kCancelAccountSummary = 63;
inline constexpr std::int32_t kCancelPositions = 64;
inline constexpr std::int32_t kStartApi = 71;
inline constexpr std::int32_t kReqMatchingSymbols = 81;
inline constexpr std::int32_t kReqPnl = 92;
inline constexpr std::int32_t kCancelPnl = 93;
inline constexpr std::int32_t kReqPnlSingle = 94;
inline constexpr std::int32_t kCancelPnlSingle = 95;
}  // namespace out

// Last step of an encoder that adds caller text: it turns the writer into a framed message, or
// into an unsendable error if the writer reports bad text. The name only serves the error text, as
// in "cannot send REQ_PNL: ...", and does not go on the wire.
inline TwsResult<std::string> finish(FieldWriter& w, const char* name) {
  // Checked before framing, so a request with bad text yields no bytes at all.
  if (w.bad_text()) {
    return TwsError{TwsError::Cause::unsendable,
                    std::string("cannot send ") + name + ": " + *w.bad_text() +
                        " holds a character TWS does not accept (printable ASCII only)"};
  }
  return w.frame();
}

}  // namespace vellix_core::ibkr::tws::request
