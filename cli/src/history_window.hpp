// Today's order-history window for the history probe: from New York midnight of the local
// calendar date up to now, with the texts the probe shows for both ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <date/tz.h>

namespace vellix_cli {

struct HistoryWindow {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
  // `from` in New York with the zone's abbreviation: "2026-03-02 00:00:00 EST".
  std::string from_new_york;
  // `to` in the local zone, milliseconds shown when not zero: "2026-03-02 09:15:30.250 +01:00".
  std::string to_local;
};

// Nothing when New York's midnight of that date is skipped or repeated in the zone data.
std::optional<HistoryWindow> history_window(std::chrono::system_clock::time_point now,
                                            const date::time_zone& local,
                                            const date::time_zone& new_york);

// The window for the current time on this machine; nothing when the zone data cannot give it.
std::optional<HistoryWindow> current_history_window();

// The machine's local zone: TZ when it names a zone of the database (":Zone", a path under
// /usr/share/zoneinfo, empty meaning UTC), otherwise the system's zone, else UTC. nullptr
// when even UTC is missing from the zone data.
const date::time_zone* local_time_zone() noexcept;

}  // namespace vellix_cli
