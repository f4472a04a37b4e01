// Decoders of the six JSON-formed records, the string-or-number and number-or-absent rules,
// and the JSON output form of Order.
#include "records/records_json.hpp"

#include <charconv>
#include <cmath>

#include "platform/json_fields.hpp"
#include "base/number_format.hpp"
#include "records/records_json_output.hpp"

namespace vellix_core::types {
namespace {

namespace bj = boost::json;
using platform::JsonPath;
using platform::MemberReader;

// Takes the reader as const because this rule cannot fail: string_or_number has a text or an empty
// result for every kind of value, so there is no error to record.
void read_string_or_number(const MemberReader& r, std::string_view name,
                           std::optional<std::string>& out) {
  out = string_or_number(r.find(name));
}

// Overwrites out in every case, and like the rule above never records an error; a string such as
// "NaN" simply leaves the member empty.
void read_nan_as_none(const MemberReader& r, std::string_view name, std::optional<double>& out) {
  out = nan_as_none(r.find(name));
}

// Takes the path from its caller so that an error names the place in the enclosing document:
// decode_order_leg passes a root of its own, read_legs the index inside an order.
Result<OrderLeg> decode_order_leg_at(const bj::value& value, const JsonPath& where) {
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  MemberReader r(**object, where);
  OrderLeg leg;
  r.text("instrument", leg.instrument);
  r.text("positionEffect", leg.positionEffect);
  read_nan_as_none(r, "price", leg.price);
  read_nan_as_none(r, "legRatio", leg.legRatio);
  read_nan_as_none(r, "quantity", leg.quantity);
  read_nan_as_none(r, "filledQuantity", leg.filledQuantity);
  read_nan_as_none(r, "remainingQuantity", leg.remainingQuantity);
  read_nan_as_none(r, "averagePrice", leg.averagePrice);
  // The reads above return nothing to test; a failure is gathered in the reader and asked for
  // once, here. Without this check a half-filled leg would pass as a good one.
  if (auto failure = r.take_error()) return std::move(*failure);
  return leg;
}

// All or nothing: legs are collected in a local vector and moved to out after the last one
// decodes, so a bad leg leaves out untouched and its error goes into the reader.
void read_legs(MemberReader& r, std::optional<std::vector<OrderLeg>>& out) {
  // An earlier member has already failed and the order will be dropped, so the legs are not
  // decoded and cannot add a second error.
  if (r.failed()) return;
  const bj::value* value = r.find("legs");
  if (value == nullptr) return;
  const JsonPath where = r.path("legs");
  const bj::array* array = value->if_array();
  if (array == nullptr) {
    r.fail(platform::type_error(where, "an array", *value));
    return;
  }
  std::vector<OrderLeg> legs;
  legs.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    // The index goes into the path, so an error in the second leg points at index 1 under legs.
    auto leg = decode_order_leg_at((*array)[i], where.index(i));
    if (!leg) {
      r.fail(std::move(leg).error());
      return;
    }
    legs.push_back(std::move(*leg));
  }
  out = std::move(legs);
}

Result<PositionKey> decode_position_key_at(const bj::value& value, const JsonPath& where) {
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  MemberReader r(**object, where);
  PositionKey key;
  read_string_or_number(r, "instrumentId", key.instrumentId);
  r.text("positionCode", key.positionCode);
  if (auto failure = r.take_error()) return std::move(*failure);
  return key;
}

// Works like read_legs: skipped after an earlier failure, absent leaves out empty, and the first
// member that is not a string fails the record without publishing the entries gathered so far. An
// empty object gives a present but empty map.
void read_additional_fields(MemberReader& r,
                            std::optional<std::map<std::string, std::string>>& out) {
  if (r.failed()) return;
  const bj::value* value = r.find("additionalFields");
  if (value == nullptr) return;
  const JsonPath where = r.path("additionalFields");
  const bj::object* object = value->if_object();
  if (object == nullptr) {
    r.fail(platform::type_error(where, "an object of strings", *value));
    return;
  }
  std::map<std::string, std::string> fields;
  for (const bj::key_value_pair& member : *object) {
    // Built from pointer and size, since a JSON key may hold a zero byte that would cut a C string
    // short.
    const std::string_view key(member.key().data(), member.key().size());
    const bj::string* text = member.value().if_string();
    if (text == nullptr) {
      r.fail(platform::type_error(where.member(key), "a string", member.value()));
      return;
    }
    fields.emplace(std::string(key), std::string(text->data(), text->size()));
  }
  out = std::move(fields);
}

void append_integer(std::string& out, auto number) {
  // The longest 64-bit integer text takes 20 characters, sign included, so to_chars cannot run out
  // of room and its error code is not tested.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, number);
  out.append(buf, res.ptr);
}

}  // namespace

std::optional<std::string> string_or_number(const bj::value* value) {
  if (value == nullptr) return std::nullopt;
  std::string out;
  switch (value->kind()) {
    case bj::kind::null: return std::nullopt;
    case bj::kind::string: {
      const bj::string& text = value->get_string();
      return std::string(text.data(), text.size());
    }
    case bj::kind::int64: append_integer(out, value->get_int64()); break;
    // Kept apart from the signed case because numbers above the int64 maximum, such as
    // 18446744073709551615, would turn negative if cast.
    case bj::kind::uint64: append_integer(out, value->get_uint64()); break;
    case bj::kind::double_: {
      // The reader never yields a non-finite number; a value built in memory might, and
      // "inf" is no JSON text, so it takes the generic writer's null.
      const double d = value->get_double();
      if (std::isfinite(d)) {
        // Whole doubles keep their fraction part, so 42.0 becomes "42.0" and does not match the
        // text of the integer 42.
        append_double(out, d);
      } else {
        out = "null";
      }
      break;
    }
    // Booleans, arrays and objects become their compact JSON text instead of an error.
    default: platform::append_json(out, *value, JsonStyle::compact);
  }
  return out;
}

// Accepts JSON numbers alone. Strings are not parsed, so "12.5" gives no value just as "NaN" does,
// and the caller cannot tell this from an absent member.
std::optional<double> nan_as_none(const bj::value* value) {
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    // A double holds integers exactly up to 2^53; beyond that the result is rounded, as
    // 9007199254740993 becomes 9007199254740992.
    case bj::kind::int64: return static_cast<double>(value->get_int64());
    case bj::kind::uint64: return static_cast<double>(value->get_uint64());
    case bj::kind::double_: return value->get_double();
    default: return std::nullopt;
  }
}

Result<Order> decode_order(const bj::value& value) {
  const JsonPath where = JsonPath::root("Order");
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  MemberReader r(**object, where);
  Order order;
  r.text("account", order.account);
  read_string_or_number(r, "orderId", order.orderId);
  r.text("orderCode", order.orderCode);
  r.i64("version", order.version);
  r.text("clientOrderId", order.clientOrderId);
  r.text("actionCode", order.actionCode);
  r.i64("legCount", order.legCount);
  r.text("type", order.type);
  r.text("instrument", order.instrument);
  r.text("status", order.status);
  r.boolean("finalStatus", order.finalStatus);
  r.text("side", order.side);
  r.text("tif", order.tif);
  read_legs(r, order.legs);
  r.text("issueTime", order.issueTime);
  r.text("transactionTime", order.transactionTime);
  read_string_or_number(r, "orderChainId", order.orderChainId);
  read_nan_as_none(r, "quantity", order.quantity);
  read_nan_as_none(r, "limitPrice", order.limitPrice);
  read_nan_as_none(r, "averagePrice", order.averagePrice);
  read_nan_as_none(r, "filledQuantity", order.filledQuantity);
  read_nan_as_none(r, "remainingQuantity", order.remainingQuantity);
  r.text("timeInForce", order.timeInForce);
  r.any("instruments", order.instruments);
  r.i64("createdTime", order.createdTime);
  r.i64("modifiedTime", order.modifiedTime);
  r.i64("lastFillTime", order.lastFillTime);
  read_nan_as_none(r, "stopPrice", order.stopPrice);
  r.any("stopLoss", order.stopLoss);
  r.any("takeProfit", order.takeProfit);
  if (auto failure = r.take_error()) return std::move(*failure);
  return order;
}

Result<OrderLeg> decode_order_leg(const bj::value& value) {
  return decode_order_leg_at(value, JsonPath::root("OrderLeg"));
}

Result<PositionKey> decode_position_key(const bj::value& value) {
  return decode_position_key_at(value, JsonPath::root("PositionKey"));
}

// Same scheme as decode_order, except that the figures use the strict f64 reads and the nested key
// is decoded in place.
Result<Position> decode_position(const bj::value& value) {
  const JsonPath where = JsonPath::root("Position");
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  MemberReader r(**object, where);
  Position position;
  r.text("uid", position.uid);
  r.text("accountId", position.accountId);
  // The failed() test keeps an earlier error from being followed by one from the key. A key that
  // does not decode hands its error to the reader, and the whole position is then refused below.
  if (const bj::value* key = r.find("positionKey"); key != nullptr && !r.failed()) {
    const JsonPath key_path = r.path("positionKey");
    auto decoded = decode_position_key_at(*key, key_path);
    if (decoded) {
      position.positionKey = std::move(*decoded);
    } else {
      r.fail(std::move(decoded).error());
    }
  }
  r.f64("quantity", position.quantity);
  r.f64("cost", position.cost);
  r.f64("costBasis", position.costBasis);
  r.f64("openCost", position.openCost);
  r.f64("marginRate", position.marginRate);
  r.i64("time", position.time);
  r.i64("modifiedTime", position.modifiedTime);
  r.text("userLogin", position.userLogin);
  r.any("takeProfit", position.takeProfit);
  r.any("stopLoss", position.stopLoss);
  r.text("symbol", position.symbol);
  if (auto failure = r.take_error()) return std::move(*failure);
  return position;
}

// Mixes the rules: id may be a string or a number, the precisions must go through i32, and
// additionalFields has its own reader that insists on string values.
Result<Instrument> decode_instrument(const bj::value& value) {
  const JsonPath where = JsonPath::root("Instrument");
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  MemberReader r(**object, where);
  Instrument instrument;
  read_string_or_number(r, "id", instrument.id);
  r.text("symbol", instrument.symbol);
  r.text("description", instrument.description);
  r.text("type", instrument.type);
  r.text("subtype", instrument.subtype);
  r.text("currency", instrument.currency);
  r.i32("currencyPrecision", instrument.currencyPrecision);
  r.i32("precision", instrument.precision);
  r.f64("pipsSize", instrument.pipsSize);
  r.f64("quantityIncrement", instrument.quantityIncrement);
  r.i32("quantityPrecision", instrument.quantityPrecision);
  r.f64("priceIncrement", instrument.priceIncrement);
  r.f64("lotSize", instrument.lotSize);
  r.f64("multiplier", instrument.multiplier);
  r.boolean("open", instrument.open);
  r.text("tradingHours", instrument.tradingHours);
  read_additional_fields(r, instrument.additionalFields);
  if (auto failure = r.take_error()) return std::move(*failure);
  return instrument;
}

// All twelve figures share the f64 rule, so the result is either a complete set of accepted
// members or one error, never metrics with a rejected figure silently left out.
Result<AccountMetrics> decode_account_metrics(const bj::value& value) {
  const JsonPath where = JsonPath::root("AccountMetrics");
  auto object = platform::expect_object(value, where);
  if (!object) return std::move(object).error();
  MemberReader r(**object, where);
  AccountMetrics metrics;
  r.f64("availableFunds", metrics.availableFunds);
  r.f64("openPl", metrics.openPl);
  r.f64("equity", metrics.equity);
  r.f64("initialMargin", metrics.initialMargin);
  r.f64("maintenanceMargin", metrics.maintenanceMargin);
  r.f64("netLiquidation", metrics.netLiquidation);
  r.f64("cashWithoutLoan", metrics.cashWithoutLoan);
  r.f64("stockBuyingPower", metrics.stockBuyingPower);
  r.f64("settledFunds", metrics.settledFunds);
  r.f64("dayClosedPl", metrics.dayClosedPl);
  r.f64("dayNetPl", metrics.dayNetPl);
  r.f64("dayOpenPl", metrics.dayOpenPl);
  if (auto failure = r.take_error()) return std::move(*failure);
  return metrics;
}

std::string order_to_json(const Order& order, JsonStyle style) {
  return platform::write_json(to_platform_json_value(order), style);
}

}  // namespace vellix_core::types
