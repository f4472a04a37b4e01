// Push envelopes decoded into DXtrade messages: the envelope, and the dispatch from a message
// type to its body's decoder (push_bodies.cpp) with the debug lines of what could not be used.
#include "dxtrade/push_message.hpp"

#include <string_view>
#include <utility>

#include <boost/json/object.hpp>

#include "base/debug.hpp"
#include "dxtrade/push_bodies.hpp"
#include "dxtrade/push_debug.hpp"
#include "dxtrade/short_locate_messages.hpp"
#include "dxtrade/wire_fields.hpp"
#include "platform/json.hpp"
#include "records/records_json.hpp"

namespace vellix_core::dxtrade::types {
namespace {

namespace records = ::vellix_core::types;
using platform::JsonPath;

// A push frame's JSON is turned into a typed DxTradeMessage in two stages. decode_envelope_into
// splits the frame into type, account id and body; into_message then classifies the type and gives
// the body to the matching decoder. Those decoders only read the body, so when one fails,
// into_message can still move the untouched type and body into a message::Unknown. Bad bodies
// therefore end as Unknown messages, while a bad envelope is returned as an error.
enum class MessageKind {
  accounts,
  account_switched,
  account_metrics,
  orders,
  positions,
  quote,
  trade,
  summary,
  short_locate_destinations,
  short_locate_order,
  short_locate_update,
  instruments,
  default_routes,
  other,
};

// Exact, case-sensitive match; the length picks the few candidates to compare.
MessageKind classify(std::string_view type) noexcept {
  // A new type name must be added under the case of its exact length; "QUOTE" has 5 characters and
  // would never match under another case.
  switch (type.size()) {
    case 5:
      if (type == "QUOTE") return MessageKind::quote;
      if (type == "TRADE") return MessageKind::trade;
      break;
    case 6:
      if (type == "ORDERS") return MessageKind::orders;
      break;
    case 7:
      if (type == "SUMMARY") return MessageKind::summary;
      break;
    case 8:
      if (type == "ACCOUNTS") return MessageKind::accounts;
      break;
    case 9:
      if (type == "POSITIONS") return MessageKind::positions;
      break;
    case 11:
      if (type == "INSTRUMENTS") return MessageKind::instruments;
      break;
    case 15:
      if (type == "ACCOUNT_METRICS") return MessageKind::account_metrics;
      break;
    case 16:
      if (type == "ACCOUNT_SWITCHED") return MessageKind::account_switched;
      break;
    case 18:
      // These two share a length but not a kind: an order message is decoded as a list of
      // requests, a quote message as a single update.
      if (type == "SHORT_LOCATE_ORDER") return MessageKind::short_locate_order;
      if (type == "SHORT_LOCATE_QUOTE") return MessageKind::short_locate_update;
      break;
    case 19:
      if (type == "SHORT_LOCATE_UPDATE" || type == "SHORT_LOCATE_STATUS") return MessageKind::short_locate_update;
      break;
    case 20:
      if (type == "SHORT_LOCATE_REQUEST") return MessageKind::short_locate_update;
      break;
    case 25:
      if (type == "SHORT_LOCATE_DESTINATIONS") return MessageKind::short_locate_destinations;
      break;
    case 30:
      if (type == "ZAVE_DEFAULT_BROKERAGE_ROUTING") return MessageKind::default_routes;
      break;
    default:
      break;
  }
  // Everything unmatched ends here, including a known name in another case such as "quote", and
  // into_message makes it an Unknown.
  return MessageKind::other;
}

std::string compact(const boost::json::value& value) { return platform::write_json(value); }

}  // namespace

// A value that the string-or-number rule cannot turn into text becomes an empty string, so callers
// cannot tell it from an empty text. A numeric id of 1001 becomes "1001".
std::string value_to_string(const boost::json::value& value) {
  return records::string_or_number(&value).value_or(std::string());
}

// The texts are moved out, so the wire account is used up afterwards. The id stays raw JSON until
// this point, where it becomes text whether it was sent as a string or a number.
Account DxTradeAccount::into_normalized() && {
  Account account;
  account.id = value_to_string(id);
  account.account_code = std::move(accountCode);
  account.cash_type = std::move(cashType);
  account.trade_asset_types = std::move(tradeAssetTypes);
  account.currency = std::move(currency);
  account.paper = paperMoney;
  return account;
}

Result<void> decode_envelope_into(boost::json::value&& part, WsEnvelope& into) {
  const JsonPath where = JsonPath::root("WsEnvelope");
  auto* object = part.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", part);
  // The target may be an envelope used for an earlier frame, so both optional members go back to
  // JSON null first; otherwise a frame without accountId would inherit the previous one. The type
  // needs no reset, because a frame without it is an error.
  into.accountId = nullptr;
  into.body = nullptr;
  bool has_type = false;
  for (auto& member : *object) {
    const std::string_view key = member.key();
    auto& v = member.value();
    if (key == "type") {
      VX_READ_MEMBER(v, into.type, where, key);
      has_type = true;
    } else if (key == "accountId") {
      // Assignment moves when the storage is the envelope's and copies into it otherwise, so
      // the envelope never depends on the parser's memory.
      into.accountId = std::move(v);
    } else if (key == "body") {
      // The body is taken out of the parsed frame, so part must not be read afterwards. The move
      // also happens before a missing type is noticed, which means that after an error the target
      // may be half filled and must not be used.
      into.body = std::move(v);
    }
  }
  // This can only be decided after the loop, since the members may come in any order.
  if (!has_type) return wire::missing_field(where, "type");
  return ok();
}

Result<WsEnvelope> decode_envelope(boost::json::value&& part) {
  // Starts from a fresh envelope; decode_envelope_into is the form for a caller that keeps one
  // envelope across frames.
  WsEnvelope envelope;
  VX_TRY(decode_envelope_into(std::move(part), envelope));
  return envelope;
}

DxTradeMessage WsEnvelope::into_message() && {
  const auto unknown = [this]() -> DxTradeMessage {
    return message::Unknown{std::move(type), std::move(body)};
  };
  const auto failed = [&](std::string_view what, const Error& error) -> DxTradeMessage {
    if (debug_enabled()) debug::print_line("[ws] Failed to parse {} body: {}", what, error.text());
    return unknown();
  };
  const auto raw = [this](std::string_view what) {
    if (debug_enabled()) debug::print_line("[ws] {} raw body: {}", what, compact(body));
  };

  switch (classify(type)) {
    case MessageKind::accounts: {
      auto accounts = decode_accounts_body(body);
      if (!accounts) return failed("ACCOUNTS", accounts.error());
      return std::move(*accounts);
    }
    case MessageKind::account_switched: {
      std::string account_id = switched_account_id(body);
      if (debug_enabled()) debug::print_line("[ws] ACCOUNT_SWITCHED to {}", account_id);
      return message::AccountSwitched{std::move(account_id)};
    }
    case MessageKind::account_metrics: {
      auto metrics = decode_metrics_body(body);
      if (!metrics) return failed("ACCOUNT_METRICS", metrics.error());
      if (!*metrics) return unknown();
      return message::AccountMetrics{std::move(**metrics), value_to_string(accountId)};
    }
    case MessageKind::orders: {
      raw("ORDERS");
      std::string account_id = value_to_string(accountId);
      auto orders = decode_orders_body(body, account_id);
      if (!orders) return failed("ORDERS", orders.error());
      return message::Orders{std::move(account_id), std::move(*orders)};
    }
    case MessageKind::positions: {
      raw("POSITIONS");
      auto positions = decode_positions_body(body);
      if (!positions) return failed("POSITIONS", positions.error());
      return message::Positions{value_to_string(accountId), std::move(*positions)};
    }
    case MessageKind::quote: {
      auto quotes = decode_quotes_body(body);
      if (!quotes) return failed("QUOTE", quotes.error());
      return message::Quotes{std::move(*quotes)};
    }
    case MessageKind::trade: {
      auto quotes = decode_trades_body(body);
      if (!quotes) return failed("TRADE", quotes.error());
      return message::Trades{std::move(*quotes)};
    }
    case MessageKind::summary: {
      if (auto failure = check_summaries_body(body)) return failed("SUMMARY", *failure);
      return message::Summaries{};
    }
    case MessageKind::short_locate_destinations: {
      auto destinations = decode_destinations_body(body);
      if (!destinations) return failed("SHORT_LOCATE_DESTINATIONS", destinations.error());
      return message::ShortLocateDestinations{std::move(*destinations)};
    }
    case MessageKind::short_locate_order: {
      auto requests = short_locate_orders_from_body(body);
      if (!requests) return unknown();
      return message::ShortLocateOrders{std::move(*requests)};
    }
    case MessageKind::short_locate_update: {
      auto request = short_locate_update_from_body(type, body);
      if (!request) return unknown();
      return message::ShortLocateUpdate{std::move(*request)};
    }
    case MessageKind::instruments: {
      auto instruments = decode_instruments_body(body);
      if (!instruments) return failed("INSTRUMENTS", instruments.error());
      return message::Instruments{std::move(*instruments)};
    }
    case MessageKind::default_routes: {
      auto routes = decode_routes_body(body);
      if (!routes) {
        if (debug_enabled())
          debug::print_line("[ws] Failed to parse ZAVE_DEFAULT_BROKERAGE_ROUTING: {}", routes.error().text());
        return unknown();
      }
      if (debug_enabled()) debug::print_line("[ws] DEFAULT_ROUTES: {}", debug::form(*routes));
      return message::DefaultRoutes{std::move(*routes)};
    }
    case MessageKind::other:
      break;
  }
  return unknown();
}

}  // namespace vellix_core::dxtrade::types
