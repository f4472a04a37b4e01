// Push-channel envelopes and the DXtrade messages they decode into.
//
// One JSON part of a push frame is a `WsEnvelope`: a message type, the account it concerns
// and a body. `into_message` chooses the body's shape by the type and never fails: whatever
// cannot be used travels on as `message::Unknown` with the body unchanged. Bodies are read
// straight from the parsed value; only the records' own texts and lists are allocated.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "broker/broker_event.hpp"
#include "records/records.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade::types {

using ::vellix_core::types::Account;
using ::vellix_core::types::Instrument;
using ::vellix_core::types::Order;
using ::vellix_core::types::Position;
using ::vellix_core::types::PriceQuote;
using ::vellix_core::types::ShortLocateRequest;

// A JSON value as text: null gives "", a string its content, a number its JSON text
// (12345, 1.5), anything else its compact JSON text.
std::string value_to_string(const boost::json::value& value);

// An account as the platform pushes it.
struct DxTradeAccount {
  boost::json::value id;  // any JSON value; null allowed
  std::optional<std::string> accountCode;
  std::optional<bool> paperMoney;
  std::optional<std::string> cashType;
  std::optional<std::vector<std::string>> tradeAssetTypes;
  std::optional<std::string> currency;

  // The shared account record: the id as `value_to_string` text, the rest taken over.
  [[nodiscard]] Account into_normalized() &&;

  friend bool operator==(const DxTradeAccount&, const DxTradeAccount&) = default;
};

namespace message {

struct Accounts {
  std::vector<DxTradeAccount> accounts;
  std::optional<DxTradeAccount> current;
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  ::vellix_core::types::AccountMetrics metrics;
  std::string account_id;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct Quotes {
  std::vector<PriceQuote> quotes;
};
struct Trades {
  std::vector<PriceQuote> quotes;
};
// Summary figures have no place in a PriceQuote: always an empty list.
struct Summaries {
  std::vector<PriceQuote> quotes;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
  ShortLocateRequest request;
};
struct ShortLocateOrders {
  std::vector<ShortLocateRequest> requests;
};
struct DefaultRoutes {
  broker::event::RouteMap routes;
};
// Any other type, and every body that could not be used, kept as it came.
struct Unknown {
  std::string message_type;
  boost::json::value body;
};

}  // namespace message

using DxTradeMessage = std::variant<message::Accounts,                 // 0
                                    message::AccountSwitched,          // 1
                                    message::AccountMetrics,           // 2
                                    message::Orders,                   // 3
                                    message::Positions,                // 4
                                    message::Instruments,              // 5
                                    message::Quotes,                   // 6
                                    message::Trades,                   // 7
                                    message::Summaries,                // 8
                                    message::ShortLocateDestinations,  // 9
                                    message::ShortLocateUpdate,        // 10
                                    message::ShortLocateOrders,        // 11
                                    message::DefaultRoutes,            // 12
                                    message::Unknown>;                 // 13

// One decoded frame part.
struct WsEnvelope {
  std::string type;
  boost::json::value accountId;  // null when absent
  boost::json::value body;       // null when absent

  // Consumes the envelope; never fails. Debug lines go to standard error when VELLIX_DEBUG
  // is set.
  [[nodiscard]] DxTradeMessage into_message() &&;
};

// Takes apart one parsed frame part: an object with a text `type` and optional `accountId`
// and `body` (moved out, not copied). Fails with Error::Json carrying the decoder's reason
// ("missing field `type`", ...).
[[nodiscard]] Result<WsEnvelope> decode_envelope(boost::json::value&& part);
// The same into an existing envelope, whose `type` keeps its capacity: a decoder that reuses
// one envelope does not allocate for the type of every message.
[[nodiscard]] Result<void> decode_envelope_into(boost::json::value&& part, WsEnvelope& into);

}  // namespace vellix_core::dxtrade::types
