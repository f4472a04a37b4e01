// JSON forms of the trading records: decoding from an already parsed value, and the output
// form of Order.
//
// Decoding rules: every member optional, null counts as absent, unknown members ignored,
// a member of the wrong JSON type fails the whole record with Error::Json naming the member
// and the expected type, e.g.
//   "invalid type for `version`: expected a signed 64-bit integer, found a string"
//   "invalid value for `precision`: expected a signed 32-bit integer, found 2.5"
//   "invalid type for `legs[0].instrument`: expected a string, found a number"
//   "invalid type for Order: expected an object, found an array"
// Duplicate members are refused by the reader (platform/json.hpp), not here: parse with
// JsonReader, then decode the value (never re-serialize and re-parse).
//
// Member types: i64 members take JSON integers in the signed 64-bit range, i32 members those
// in the 32-bit range (2.5, 1e3 or 2147483648 fail); f64 members take any JSON number, except
// the number-or-absent members (nan_as_none), which take anything and keep only numbers.
// Instrument::additionalFields must be an object whose values are all strings.
#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "platform/json.hpp"
#include "records/records.hpp"
#include "base/result.hpp"

namespace vellix_core::types {

[[nodiscard]] Result<Order> decode_order(const boost::json::value& value);
[[nodiscard]] Result<OrderLeg> decode_order_leg(const boost::json::value& value);
[[nodiscard]] Result<Position> decode_position(const boost::json::value& value);
[[nodiscard]] Result<PositionKey> decode_position_key(const boost::json::value& value);
[[nodiscard]] Result<Instrument> decode_instrument(const boost::json::value& value);
[[nodiscard]] Result<AccountMetrics> decode_account_metrics(const boost::json::value& value);

// A member that may be a string or a number, as text; `value` null when the member is missing.
// Never fails: strings as they are, integers in decimal (42), other numbers in shortest
// round-trip form (1.5, 42.0 for a JSON 42.0), anything else (true, [1,2], {...}) as compact
// JSON; JSON null gives absent.
std::optional<std::string> string_or_number(const boost::json::value* value);
// A JSON number as f64; absent for anything else, strings like "NaN" included. Never fails.
std::optional<double> nan_as_none(const boost::json::value* value);

using platform::JsonStyle;

// The output form of an order: its first 23 members in declaration order, every one written
// (absent as null); numbers of the number-or-absent fields keep a fraction part (100.0) and
// non-finite ones are null; legs as objects of their eight members. `instruments` and the
// three epoch members are never written. Pretty uses two-space indentation.
std::string order_to_json(const Order& order, JsonStyle style);

}  // namespace vellix_core::types
