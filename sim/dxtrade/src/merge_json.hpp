// Scenario overlays: a test's scenario file is laid over the built-in one. Both simulators
// read their scenarios this way.
#pragma once

#include <utility>

#include <boost/json/value.hpp>

namespace dxtrade_sim {

// `overlay` laid over `base`: objects merge member by member, other values replace.
inline boost::json::value merge_json(boost::json::value base, const boost::json::value& overlay) {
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

}  // namespace dxtrade_sim
