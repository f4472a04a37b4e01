// The JSON form of a broker event, one line of `vellix-cli events`:
//
//   {"event":"PriceUpdate","payload":{"quote":{"bid":189.5,...}}}
//
// `event` is the case name; `payload` holds the case's members under their own names, the
// records in their JSON output forms (records/records_json_output.hpp).
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "broker/broker_event.hpp"

namespace vellix_core::broker {

// The case name of an event, e.g. "Orders".
std::string_view event_name(const BrokerEvent& event);

boost::json::value to_json_value(const BrokerEvent& event);

}  // namespace vellix_core::broker
