#include "records/records_json_output.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <string>

namespace vellix_core::types {

namespace {

namespace bj = boost::json;

// An object filled member by member, in the order written; absent values become null.
class OutputObject {
 public:
  OutputObject& add(std::string_view name, const std::optional<std::string>& value) {
    return put(name, value ? bj::value(*value) : bj::value(nullptr));
  }
  // A field that is a plain string matches this overload exactly, so it never takes the detour
  // through an optional. An empty string stays "" and is not turned into null.
  OutputObject& add(std::string_view name, const std::string& value) { return put(name, bj::value(value)); }
  OutputObject& add(std::string_view name, const std::optional<std::int64_t>& value) {
    return put(name, value ? bj::value(*value) : bj::value(nullptr));
  }
  // Widened to 64 bits so that both integer widths are held as the same JSON kind; 5 stays the
  // integer 5, not 5.0.
  OutputObject& add(std::string_view name, const std::optional<std::int32_t>& value) {
    return put(name, value ? bj::value(static_cast<std::int64_t>(*value)) : bj::value(nullptr));
  }
  OutputObject& add(std::string_view name, std::int64_t value) { return put(name, bj::value(value)); }
  // JSON has no form for NaN or infinity, so they share null with an absent value. The && tests
  // presence first, so an empty optional is never dereferenced.
  OutputObject& add(std::string_view name, const std::optional<double>& value) {
    return put(name, value && std::isfinite(*value) ? bj::value(*value) : bj::value(nullptr));
  }
  OutputObject& add(std::string_view name, double value) {
    return put(name, std::isfinite(value) ? bj::value(value) : bj::value(nullptr));
  }
  OutputObject& add(std::string_view name, const std::optional<bool>& value) {
    return put(name, value ? bj::value(*value) : bj::value(nullptr));
  }
  // The JSON value is copied whole, nested parts included, and the record keeps its own. A present
  // value that is itself JSON null looks the same as an absent one in the output.
  OutputObject& add(std::string_view name, const std::optional<bj::value>& value) {
    return put(name, value ? *value : bj::value(nullptr));
  }
  // Absent and empty differ: no list gives null, a list without elements gives [].
  OutputObject& add(std::string_view name, const std::optional<std::vector<std::string>>& values) {
    if (!values) return put(name, nullptr);
    bj::array array;
    for (const auto& value : *values) array.emplace_back(value);
    return put(name, std::move(array));
  }
  // The map iterates in key order, so members come out sorted whatever order they were filled in:
  // "b" then "a" is written as a, b. An empty map gives {}, an absent one null.
  OutputObject& add(std::string_view name, const std::optional<std::map<std::string, std::string>>& values) {
    if (!values) return put(name, nullptr);
    bj::object object;
    for (const auto& [key, value] : *values) object.emplace(key, value);
    return put(name, std::move(object));
  }
  // The call to to_json_value is resolved by the Record type when the template is instantiated, so
  // a new nested record type needs its own overload declared in the header.
  template <typename Record>
  OutputObject& record(std::string_view name, const std::optional<Record>& value) {
    return put(name, value ? to_json_value(*value) : bj::value(nullptr));
  }
  // The vector goes to the template in the header, which converts element by element and keeps
  // their order.
  template <typename Record>
  OutputObject& records(std::string_view name, const std::optional<std::vector<Record>>& value) {
    return put(name, value ? to_json_value(*value) : bj::value(nullptr));
  }

  // Ends the chain: the object is moved out.
  bj::value done() { return std::move(object_); }

 private:
  // emplace does nothing when the name is already there, so a name added twice would keep its
  // first value. Returning *this is what lets the calls chain.
  OutputObject& put(std::string_view name, bj::value value) {
    object_.emplace(name, std::move(value));
    return *this;
  }

  // A Boost.JSON object keeps insertion order, which is what makes the order of the add calls the
  // order of the output.
  bj::object object_;
};

}  // namespace

namespace {

// The platform's order members, in the order its JSON form has them.
OutputObject platform_order_members(const Order& order) {
  return std::move(OutputObject()
      .add("account", order.account)
      .add("orderId", order.orderId)
      .add("orderCode", order.orderCode)
      .add("version", order.version)
      .add("clientOrderId", order.clientOrderId)
      .add("actionCode", order.actionCode)
      .add("legCount", order.legCount)
      .add("type", order.type)
      .add("instrument", order.instrument)
      .add("status", order.status)
      .add("finalStatus", order.finalStatus)
      .add("side", order.side)
      .add("tif", order.tif)
      .records("legs", order.legs)
      .add("issueTime", order.issueTime)
      .add("transactionTime", order.transactionTime)
      .add("orderChainId", order.orderChainId)
      .add("quantity", order.quantity)
      .add("limitPrice", order.limitPrice)
      .add("averagePrice", order.averagePrice)
      .add("filledQuantity", order.filledQuantity)
      .add("remainingQuantity", order.remainingQuantity)
      .add("timeInForce", order.timeInForce));
}

}  // namespace

bj::value to_json_value(const Order& order) {
  return platform_order_members(order)
      .add("stopPrice", order.stopPrice)
      .add("trailingAmount", order.trailingAmount)
      .add("trailingPercent", order.trailingPercent)
      .add("trailStopPrice", order.trailStopPrice)
      .add("limitOffset", order.limitOffset)
      .add("parentId", order.parentId)
      .add("ocaGroup", order.ocaGroup)
      .add("clientId", order.clientId)
      .add("placedByOtherClient", order.placedByOtherClient)
      .done();
}

bj::value to_platform_json_value(const Order& order) { return platform_order_members(order).done(); }

// Also reached once per leg through the vector overload when an Order is converted.
bj::value to_json_value(const OrderLeg& leg) {
  return OutputObject()
      .add("instrument", leg.instrument)
      .add("positionEffect", leg.positionEffect)
      .add("price", leg.price)
      .add("legRatio", leg.legRatio)
      .add("quantity", leg.quantity)
      .add("filledQuantity", leg.filledQuantity)
      .add("remainingQuantity", leg.remainingQuantity)
      .add("averagePrice", leg.averagePrice)
      .done();
}

// positionKey becomes a nested object, or a single null when the position has no key.
bj::value to_json_value(const Position& position) {
  return OutputObject()
      .add("uid", position.uid)
      .add("accountId", position.accountId)
      .record("positionKey", position.positionKey)
      .add("quantity", position.quantity)
      .add("cost", position.cost)
      .add("costBasis", position.costBasis)
      .add("openCost", position.openCost)
      .add("marginRate", position.marginRate)
      .add("time", position.time)
      .add("modifiedTime", position.modifiedTime)
      .add("userLogin", position.userLogin)
      .add("takeProfit", position.takeProfit)
      .add("stopLoss", position.stopLoss)
      .add("symbol", position.symbol)
      .done();
}

// A key that is present gives an object even without an instrumentId: {"instrumentId": null, ...},
// which a reader can tell from a null positionKey.
bj::value to_json_value(const PositionKey& key) {
  return OutputObject().add("instrumentId", key.instrumentId).add("positionCode", key.positionCode).done();
}

// additionalFields becomes a nested object of strings with its keys sorted.
bj::value to_json_value(const Instrument& instrument) {
  return OutputObject()
      .add("id", instrument.id)
      .add("symbol", instrument.symbol)
      .add("description", instrument.description)
      .add("type", instrument.type)
      .add("subtype", instrument.subtype)
      .add("currency", instrument.currency)
      .add("currencyPrecision", instrument.currencyPrecision)
      .add("precision", instrument.precision)
      .add("pipsSize", instrument.pipsSize)
      .add("quantityIncrement", instrument.quantityIncrement)
      .add("quantityPrecision", instrument.quantityPrecision)
      .add("priceIncrement", instrument.priceIncrement)
      .add("lotSize", instrument.lotSize)
      .add("multiplier", instrument.multiplier)
      .add("open", instrument.open)
      .add("tradingHours", instrument.tradingHours)
      .add("additionalFields", instrument.additionalFields)
      .done();
}

bj::value to_json_value(const AccountMetrics& metrics) {
  return OutputObject()
      .add("availableFunds", metrics.availableFunds)
      .add("openPl", metrics.openPl)
      .add("equity", metrics.equity)
      .add("initialMargin", metrics.initialMargin)
      .add("maintenanceMargin", metrics.maintenanceMargin)
      .add("netLiquidation", metrics.netLiquidation)
      .add("cashWithoutLoan", metrics.cashWithoutLoan)
      .add("stockBuyingPower", metrics.stockBuyingPower)
      .add("settledFunds", metrics.settledFunds)
      .add("dayClosedPl", metrics.dayClosedPl)
      .add("dayNetPl", metrics.dayNetPl)
      .add("dayOpenPl", metrics.dayOpenPl)
      .done();
}

// The output names are literals, so renaming a struct field leaves the JSON as it was, while
// editing a literal changes what its readers see.
bj::value to_json_value(const Account& account) {
  return OutputObject()
      .add("id", account.id)
      .add("account_code", account.account_code)
      .add("cash_type", account.cash_type)
      .add("trade_asset_types", account.trade_asset_types)
      .add("currency", account.currency)
      .add("paper", account.paper)
      .done();
}

// A one-sided quote keeps all its members: a bid of 10.5 with no ask gives "bid": 10.5, "ask":
// null.
bj::value to_json_value(const PriceQuote& quote) {
  return OutputObject()
      .add("bid", quote.bid)
      .add("ask", quote.ask)
      .add("last", quote.last)
      .add("time", quote.time)
      .add("symbol", quote.symbol)
      .add("delayed", quote.delayed)
      .done();
}

bj::value to_json_value(const SymbolSuggest& suggest) {
  return OutputObject()
      .add("id", suggest.id)
      .add("name", suggest.name)
      .add("description", suggest.description)
      .add("type", suggest.type)
      .done();
}

// Serves both a quote converted alone and the `quote` member of a request, which calls it through
// record().
bj::value to_json_value(const ShortLocateQuote& quote) {
  return OutputObject()
      .add("expires_at", quote.expires_at)
      .add("quantity", quote.quantity)
      .add("rate_per_share", quote.rate_per_share)
      .add("total_cost", quote.total_cost)
      .done();
}

// The explicit std::string makes the status pick the plain string overload. A request without a
// quote writes "quote": null.
bj::value to_json_value(const ShortLocateRequest& request) {
  return OutputObject()
      .add("id", request.id)
      .add("symbol", request.symbol)
      .add("destination", request.destination)
      .add("created_at", request.created_at)
      .record("quote", request.quote)
      .add("requested_quantity", request.requested_quantity)
      .add("status", std::string(to_string(request.status)))
      .done();
}

}  // namespace vellix_core::types
