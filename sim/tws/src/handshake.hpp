// The client's version offer ("v100..176", "v100..v176", "v176", optionally followed by a
// space and connection options) and the version both sides settle on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tws_sim {

struct VersionOffer {
  int min = 0;
  int max = 0;
  std::string options;  // text after the first space, e.g. "+PACEAPI"
};

std::optional<VersionOffer> parse_version_offer(std::string_view text);

// min(client max, server max), or nothing when that falls outside both ranges.
std::optional<int> negotiate(const VersionOffer& offer, int server_min, int server_max);

// "YYYYMMDD HH:MM:SS EST" (or EDT) for the given instant in New York.
std::string new_york_time_text(long long unix_seconds);

}  // namespace tws_sim
