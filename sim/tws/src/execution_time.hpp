// Times of executions both ways: as EXECUTION_DATA writes them (New York time, as the
// stand-in's TWS is set to) and as a REQ_EXECUTIONS filter gives them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tws_sim {

// "yyyymmdd hh:mm:ss US/Eastern".
std::string execution_time_text(long long unix_seconds);

struct FilterTime {
  long long unix_seconds = 0;
  bool known_zone = true;  // false: a zone the stand-in does not know, read as New York time
};
// "yyyymmdd-hh:mm:ss" or "yyyymmdd hh:mm:ss", then optionally a space and a zone: UTC or
// GMT, else New York time (US/Eastern, America/New_York, EST, EDT or none). None when
// unreadable.
std::optional<FilterTime> parse_filter_time(std::string_view text);

}  // namespace tws_sim
