// JSON forms of the trading records: decoding from an already parsed value, and the output
// form of Order.
//
// Decoding rules: every member optional, null counts as absent, unknown members ignored,
// a member of the wrong JSON type fails the whole record with Error::Json. Duplicate members
// are refused by the parser (platform/json.hpp), not here.
#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "result.hpp"
#include "types.hpp"

namespace vellix_core::types {

Result<Order> decode_order(const boost::json::value& value);
Result<OrderLeg> decode_order_leg(const boost::json::value& value);
Result<Position> decode_position(const boost::json::value& value);
Result<PositionKey> decode_position_key(const boost::json::value& value);
Result<Instrument> decode_instrument(const boost::json::value& value);
Result<AccountMetrics> decode_account_metrics(const boost::json::value& value);

// A member that may be a string or a number, as text; `value` null when the member is missing.
// Never fails: strings as they are, numbers as their JSON text (42, 1.5), anything else as
// compact JSON.
std::optional<std::string> string_or_number(const boost::json::value* value);
// A JSON number as f64; absent for anything else, strings like "NaN" included. Never fails.
std::optional<double> nan_as_none(const boost::json::value* value);

enum class JsonStyle { compact, pretty };

// The output form of an order: its first 23 members in declaration order, every one written
// (absent as null); pretty uses two-space indentation.
std::string order_to_json(const Order& order, JsonStyle style);

}  // namespace vellix_core::types
