// Overlay merging and the parse of a scenario and its overlay.
#include "sim/common/merge_json.hpp"

#include <utility>

#include <boost/json/parse.hpp>

namespace sim_common {
namespace json = boost::json;

json::value merge_json(json::value base, const json::value& overlay) {
  if (!base.is_object() || !overlay.is_object()) return overlay;
  auto& target = base.as_object();
  for (const auto& member : overlay.get_object()) {
    if (auto* existing = target.if_contains(member.key())) {
      *existing = merge_json(std::move(*existing), member.value());
    } else {
      target.emplace(member.key(), member.value());
    }
  }
  return base;
}

Expected<json::value> overlaid_scenario(std::string_view built_in, std::string_view overlay_text) {
  boost::system::error_code ec;
  json::value base = json::parse(built_in, ec);
  if (ec) return Failure{"built-in scenario: " + ec.message()};
  if (overlay_text.empty()) return base;
  json::value overlay = json::parse(overlay_text, ec);
  if (ec) return Failure{"scenario: not valid JSON: " + ec.message()};
  if (!overlay.is_object()) return Failure{"scenario: must be a JSON object"};
  return merge_json(std::move(base), overlay);
}

}  // namespace sim_common
