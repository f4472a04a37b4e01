// Push envelopes decoded into DXtrade messages: dispatch on the message type, the bodies'
// wire records, the completion of the platform's orders, and quotes and trades as PriceQuotes.
#include "dxtrade/push_message.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/push_debug.hpp"
#include "dxtrade/short_locate_messages.hpp"
#include "dxtrade/wire_fields.hpp"
#include "platform/json.hpp"
#include "records/records_json.hpp"

namespace vellix_core::dxtrade::types {
namespace {

namespace records = ::vellix_core::types;
using platform::JsonPath;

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
  return MessageKind::other;
}

std::string compact(const boost::json::value& value) { return platform::write_json(value); }

// --- Wire records ------------------------------------------------------------------------

Result<DxTradeAccount> decode_account(const boost::json::value& value, const JsonPath& where) {
  const auto* object = value.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", value);
  DxTradeAccount account;
  bool has_id = false;
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "id") {
      account.id = v;  // a copy in the default storage: the account outlives the frame
      has_id = true;
    } else if (key == "accountCode") {
      VX_READ_MEMBER(v, account.accountCode, where, key);
    } else if (key == "paperMoney") {
      VX_READ_MEMBER(v, account.paperMoney, where, key);
    } else if (key == "cashType") {
      VX_READ_MEMBER(v, account.cashType, where, key);
    } else if (key == "tradeAssetTypes") {
      VX_READ_MEMBER(v, account.tradeAssetTypes, where, key);
    } else if (key == "currency") {
      VX_READ_MEMBER(v, account.currency, where, key);
    }
  }
  if (!has_id) return wire::missing_field(where, "id");
  return account;
}

Result<message::Accounts> decode_accounts_body(const boost::json::value& body) {
  const JsonPath where = JsonPath::root("AccountsBody");
  const auto* object = body.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", body);
  message::Accounts accounts;
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "currentAccount") {
      if (v.is_null()) {
        accounts.current.reset();
        continue;
      }
      const JsonPath path = where.member(key);
      auto current = decode_account(v, path);
      if (!current) return std::move(current).error();
      accounts.current = std::move(*current);
    } else if (key == "availableAccounts") {
      const JsonPath path = where.member(key);
      const auto* list = v.if_array();
      if (list == nullptr) return platform::type_error(path, "a list", v);
      accounts.accounts.clear();
      accounts.accounts.reserve(list->size());
      for (std::size_t i = 0; i < list->size(); ++i) {
        const JsonPath element = path.index(i);
        auto account = decode_account((*list)[i], element);
        if (!account) return std::move(account).error();
        accounts.accounts.push_back(std::move(*account));
      }
    }
  }
  return accounts;
}

// The metrics of an ACCOUNT_METRICS body; absent when `allMetrics` is missing or null.
Result<std::optional<records::AccountMetrics>> decode_metrics_body(const boost::json::value& body) {
  const JsonPath where = JsonPath::root("AccountMetricsBody");
  const auto* object = body.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", body);
  const auto* all = object->if_contains("allMetrics");
  if (all == nullptr || all->is_null()) return std::optional<records::AccountMetrics>();
  auto metrics = records::decode_account_metrics(*all);
  if (!metrics) return std::move(metrics).error();
  return std::optional<records::AccountMetrics>(std::move(*metrics));
}

// Every element through `decode`; the first failure fails the whole list.
template <typename T>
Result<std::vector<T>> decode_record_list(const boost::json::value& body, std::string_view what,
                                          Result<T> (*decode)(const boost::json::value&)) {
  const auto* list = body.if_array();
  if (list == nullptr) return platform::type_error(JsonPath::root(what), "a list", body);
  std::vector<T> out;
  out.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto record = decode((*list)[i]);
    if (!record) return Error::json(fmt::format("element {}: {}", i, record.error().text()));
    out.push_back(std::move(*record));
  }
  return out;
}

// A QUOTE element as a PriceQuote appended to `out`; one without symbol is decoded, then dropped.
std::optional<Error> decode_quote(const boost::json::value& value, const JsonPath& where,
                                  std::vector<PriceQuote>& out) {
  const auto* object = value.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", value);
  std::optional<std::string> symbol;
  PriceQuote quote;
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "symbol") {
      VX_READ_MEMBER(v, symbol, where, key);
    } else if (key == "bid") {
      VX_READ_MEMBER(v, quote.bid, where, key);
    } else if (key == "ask") {
      VX_READ_MEMBER(v, quote.ask, where, key);
    } else if (key == "markPrice") {
      VX_READ_MEMBER(v, quote.last, where, key);
    } else if (key == "date") {
      VX_READ_MEMBER(v, quote.time, where, key);
    }
  }
  if (symbol) {
    quote.symbol = std::move(*symbol);
    out.push_back(std::move(quote));
  }
  return std::nullopt;
}

// A TRADE element: its last price and time as a PriceQuote; volume, quantity and direction
// are checked but not carried.
std::optional<Error> decode_trade(const boost::json::value& value, const JsonPath& where,
                                  std::vector<PriceQuote>& out) {
  const auto* object = value.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", value);
  std::optional<std::string> symbol;
  PriceQuote quote;
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "symbol") {
      VX_READ_MEMBER(v, symbol, where, key);
    } else if (key == "last") {
      VX_READ_MEMBER(v, quote.last, where, key);
    } else if (key == "time") {
      VX_READ_MEMBER(v, quote.time, where, key);
    } else if (key == "volume" || key == "quantity" || key == "lastDirection") {
      VX_CHECK_MEMBER(std::optional<std::int64_t>, v, where, key);
    }
  }
  if (symbol) {
    quote.symbol = std::move(*symbol);
    out.push_back(std::move(quote));
  }
  return std::nullopt;
}

// A SUMMARY element: checked only, since none of its figures fits a PriceQuote.
std::optional<Error> check_summary(const boost::json::value& value, const JsonPath& where) {
  const auto* object = value.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", value);
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    const auto& v = member.value();
    if (key == "symbol") {
      VX_CHECK_MEMBER(std::optional<std::string>, v, where, key);
    } else if (key == "dayHigh" || key == "dayLow" || key == "dayOpen" || key == "dayClosePrice" ||
               key == "prevDayClose") {
      VX_CHECK_MEMBER(std::optional<double>, v, where, key);
    } else if (key == "openInterest" || key == "quantity") {
      VX_CHECK_MEMBER(std::optional<std::int64_t>, v, where, key);
    }
  }
  return std::nullopt;
}

std::optional<Error> check_summary_list(const boost::json::value& body) {
  const JsonPath where = JsonPath::root("SUMMARY body");
  const auto* list = body.if_array();
  if (list == nullptr) return platform::type_error(where, "a list", body);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const JsonPath element = where.index(i);
    if (auto failure = check_summary((*list)[i], element)) return failure;
  }
  return std::nullopt;
}

using QuoteDecoder = std::optional<Error> (*)(const boost::json::value&, const JsonPath&,
                                              std::vector<PriceQuote>&);

Result<std::vector<PriceQuote>> decode_quote_list(const boost::json::value& body, std::string_view what,
                                                  QuoteDecoder decode) {
  const JsonPath where = JsonPath::root(what);
  const auto* list = body.if_array();
  if (list == nullptr) return platform::type_error(where, "a list", body);
  std::vector<PriceQuote> quotes;
  quotes.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const JsonPath element = where.index(i);
    if (auto failure = decode((*list)[i], element, quotes)) return std::move(*failure);
  }
  return quotes;
}

Result<std::vector<std::string>> decode_destinations_body(const boost::json::value& body) {
  const JsonPath where = JsonPath::root("ShortLocateDestinationsBody");
  const auto* object = body.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", body);
  std::vector<std::string> codes;
  if (const auto* v = object->if_contains("destinationCodes")) VX_READ_MEMBER(*v, codes, where, "destinationCodes");
  return codes;
}

Result<broker::event::RouteMap> decode_routes_body(const boost::json::value& body) {
  const JsonPath where = JsonPath::root("DefaultRoutesBody");
  const auto* object = body.if_object();
  if (object == nullptr) return platform::type_error(where, "an object", body);
  const auto* routes_value = object->if_contains("defaultRoutes");
  if (routes_value == nullptr) return wire::missing_field(where, "defaultRoutes");
  const JsonPath routes_path = where.member("defaultRoutes");
  const auto* accounts = routes_value->if_object();
  if (accounts == nullptr) return platform::type_error(routes_path, "an object", *routes_value);
  broker::event::RouteMap routes;
  for (const auto& account : *accounts) {
    const JsonPath account_path = routes_path.member(account.key());
    const auto* by_asset = account.value().if_object();
    if (by_asset == nullptr) return platform::type_error(account_path, "an object", account.value());
    auto& assets = routes[std::string(account.key())];
    for (const auto& asset : *by_asset) {
      const auto* route = asset.value().if_string();
      if (route == nullptr) return platform::type_error(account_path.member(asset.key()), "a string", asset.value());
      assets[std::string(asset.key())] = std::string(*route);
    }
  }
  return routes;
}

// --- Orders --------------------------------------------------------------------------------

// Fills what the platform leaves out of its orders, never overwriting a sent value.
void complete_order(Order& order, const std::string& account) {
  if (!order.account && !account.empty()) order.account = account;
  if (!order.instrument && order.instruments) {
    if (const auto* object = order.instruments->if_object(); object != nullptr && !object->empty()) {
      std::string_view first = object->begin()->key();
      for (const auto& member : *object) {
        // char_traits<char> compares as unsigned bytes: the byte-wise order
        if (member.key() < first) first = member.key();
      }
      order.instrument = std::string(first);
    }
  }
  // Negative zero counts as a buy: only a quantity below zero is a sell.
  if (!order.side && order.quantity) order.side = *order.quantity < 0 ? "SELL" : "BUY";
  if (!order.tif && order.timeInForce) order.tif = *order.timeInForce;
  if (!order.issueTime && order.createdTime) order.issueTime = records::epoch_ms_to_iso(*order.createdTime);
  if (!order.transactionTime) {
    if (order.lastFillTime) {
      order.transactionTime = records::epoch_ms_to_iso(*order.lastFillTime);
    } else if (order.modifiedTime) {
      order.transactionTime = records::epoch_ms_to_iso(*order.modifiedTime);
    }
  }
}

}  // namespace

std::string value_to_string(const boost::json::value& value) {
  return records::string_or_number(&value).value_or(std::string());
}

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
      into.body = std::move(v);
    }
  }
  if (!has_type) return wire::missing_field(where, "type");
  return ok();
}

Result<WsEnvelope> decode_envelope(boost::json::value&& part) {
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
      std::string account_id;
      if (const auto* object = body.if_object()) {
        if (const auto* id = object->if_contains("accountId"); id != nullptr && id->is_string())
          account_id = std::string(id->get_string());
      }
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
      auto orders = decode_record_list<Order>(body, "ORDERS body", &records::decode_order);
      if (!orders) return failed("ORDERS", orders.error());
      std::string account_id = value_to_string(accountId);
      for (auto& order : *orders) complete_order(order, account_id);
      return message::Orders{std::move(account_id), std::move(*orders)};
    }
    case MessageKind::positions: {
      raw("POSITIONS");
      auto positions = decode_record_list<Position>(body, "POSITIONS body", &records::decode_position);
      if (!positions) return failed("POSITIONS", positions.error());
      return message::Positions{value_to_string(accountId), std::move(*positions)};
    }
    case MessageKind::quote: {
      auto quotes = decode_quote_list(body, "QUOTE body", &decode_quote);
      if (!quotes) return failed("QUOTE", quotes.error());
      return message::Quotes{std::move(*quotes)};
    }
    case MessageKind::trade: {
      auto quotes = decode_quote_list(body, "TRADE body", &decode_trade);
      if (!quotes) return failed("TRADE", quotes.error());
      return message::Trades{std::move(*quotes)};
    }
    case MessageKind::summary: {
      if (auto failure = check_summary_list(body)) return failed("SUMMARY", *failure);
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
      auto instruments = decode_record_list<Instrument>(body, "INSTRUMENTS body", &records::decode_instrument);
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
