// JSON output forms of every trading record, as Boost.JSON values: write one with
// platform::write_json, or place it inside a larger document.
//
//   std::string line = platform::write_json(types::to_json_value(position));
//
// Every member is written, in declaration order, absent ones as null. The records that have a
// JSON decoding form (Order, OrderLeg, Position, PositionKey, Instrument, AccountMetrics) use
// its member names; the others (Account, PriceQuote, SymbolSuggest, the short-locate records)
// their own field names. Numbers keep a fraction part when whole (100.0); numbers that are
// not finite are null. Order leaves out its input-only members (instruments and the three
// epoch times), as its printed form always has.
#pragma once

#include <vector>

#include <boost/json/value.hpp>

#include "records/records.hpp"

namespace vellix_core::types {

// The platform's members, then what stops, trailing orders and brackets carry (stopPrice,
// trailingAmount, trailingPercent, trailStopPrice, limitOffset, parentId, ocaGroup, clientId,
// placedByOtherClient).
boost::json::value to_json_value(const Order& order);
// The platform's members only: the printed order form that stays as it has always been.
boost::json::value to_platform_json_value(const Order& order);
boost::json::value to_json_value(const OrderLeg& leg);
boost::json::value to_json_value(const Position& position);
boost::json::value to_json_value(const PositionKey& key);
boost::json::value to_json_value(const Instrument& instrument);
boost::json::value to_json_value(const AccountMetrics& metrics);
boost::json::value to_json_value(const Account& account);
boost::json::value to_json_value(const PriceQuote& quote);
boost::json::value to_json_value(const SymbolSuggest& suggest);
boost::json::value to_json_value(const ShortLocateQuote& quote);
// `status` as its case name ("Quoted").
boost::json::value to_json_value(const ShortLocateRequest& request);

template <typename Record>
boost::json::value to_json_value(const std::vector<Record>& records) {
  boost::json::array array;
  array.reserve(records.size());
  for (const Record& record : records) array.push_back(to_json_value(record));
  return array;
}

}  // namespace vellix_core::types
