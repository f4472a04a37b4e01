// Scenario overlays: a test's scenario file is laid over a simulator's built-in one. Both
// simulators read their scenarios this way.
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "sim/common/expected.hpp"

namespace sim_common {

// `overlay` laid over `base`: objects merge member by member, other values replace.
boost::json::value merge_json(boost::json::value base, const boost::json::value& overlay);

// The built-in scenario's JSON text with `overlay_text` (a JSON object; empty: none) laid
// over it, as one document for the simulator's reader.
Expected<boost::json::value> overlaid_scenario(std::string_view built_in, std::string_view overlay_text);

}  // namespace sim_common
