// The push bodies' decoders: the wire records of each message type, the completion of the
// platform's orders, and quotes and trades as PriceQuotes.
#include "dxtrade/push_bodies.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <fmt/format.h>

#include "dxtrade/wire_fields.hpp"
#include "platform/json.hpp"
#include "records/records_json.hpp"

namespace vellix_core::dxtrade::types {
namespace {

namespace records = ::vellix_core::types;
using platform::JsonPath;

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

std::string switched_account_id(const boost::json::value& body) {
  if (const auto* object = body.if_object()) {
    if (const auto* id = object->if_contains("accountId"); id != nullptr && id->is_string())
      return std::string(id->get_string());
  }
  return {};
}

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

Result<std::vector<Order>> decode_orders_body(const boost::json::value& body, const std::string& account_id) {
  auto orders = decode_record_list<Order>(body, "ORDERS body", &records::decode_order);
  if (!orders) return orders;
  for (auto& order : *orders) complete_order(order, account_id);
  return orders;
}

Result<std::vector<Position>> decode_positions_body(const boost::json::value& body) {
  return decode_record_list<Position>(body, "POSITIONS body", &records::decode_position);
}

Result<std::vector<Instrument>> decode_instruments_body(const boost::json::value& body) {
  return decode_record_list<Instrument>(body, "INSTRUMENTS body", &records::decode_instrument);
}

Result<std::vector<PriceQuote>> decode_quotes_body(const boost::json::value& body) {
  return decode_quote_list(body, "QUOTE body", &decode_quote);
}

Result<std::vector<PriceQuote>> decode_trades_body(const boost::json::value& body) {
  return decode_quote_list(body, "TRADE body", &decode_trade);
}

std::optional<Error> check_summaries_body(const boost::json::value& body) {
  const JsonPath where = JsonPath::root("SUMMARY body");
  const auto* list = body.if_array();
  if (list == nullptr) return platform::type_error(where, "a list", body);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const JsonPath element = where.index(i);
    if (auto failure = check_summary((*list)[i], element)) return failure;
  }
  return std::nullopt;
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

}  // namespace vellix_core::dxtrade::types
