// Computing the history window with the IANA zone database. date's current_zone() reads
// only the system's zone file, so TZ is looked at here first, as the C library would.
#include "history_window.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace vellix_cli {

namespace {

using std::chrono::milliseconds;

const date::time_zone* find_zone(const std::string& name) noexcept {
  try {
    return date::locate_zone(name);
  } catch (...) {
    return nullptr;
  }
}

// "YYYY-MM-DD HH:MM:SS", with ".mmm" when the milliseconds are not zero.
std::string date_time_text(date::local_time<milliseconds> t) {
  const auto day = date::floor<date::days>(t);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<milliseconds> tod{t - day};
  std::string text = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                 static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                 tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  if (tod.subseconds().count() != 0) text += fmt::format(".{:03}", tod.subseconds().count());
  return text;
}

// "+HH:MM" / "-HH:MM"; the seconds of historical offsets are dropped.
std::string offset_text(std::chrono::seconds offset) {
  const long long total = offset.count();
  const long long magnitude = total < 0 ? -total : total;
  return fmt::format("{}{:02}:{:02}", total < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
}

}  // namespace

std::optional<HistoryWindow> history_window(std::chrono::system_clock::time_point now,
                                            const date::time_zone& local,
                                            const date::time_zone& new_york) {
  const date::sys_time<milliseconds> now_ms = date::floor<milliseconds>(now);
  const date::sys_info local_info = local.get_info(now_ms);
  const date::local_time<milliseconds> local_now{now_ms.time_since_epoch() + local_info.offset};

  // Today is the local calendar date, which east of New York may already be New York's
  // tomorrow: the window then starts in the future, as intended.
  const date::local_days today = date::floor<date::days>(local_now);
  const date::local_seconds midnight{today};
  const date::local_info midnight_info = new_york.get_info(midnight);
  if (midnight_info.result != date::local_info::unique) return std::nullopt;
  const date::sys_seconds from{midnight.time_since_epoch() - midnight_info.first.offset};

  HistoryWindow window;
  window.from_ms = std::chrono::duration_cast<milliseconds>(from.time_since_epoch()).count();
  window.to_ms = now_ms.time_since_epoch().count();
  window.from_new_york = date_time_text(date::local_time<milliseconds>{midnight}) + " " +
                         midnight_info.first.abbrev;
  window.to_local = date_time_text(local_now) + " " + offset_text(local_info.offset);
  return window;
}

const date::time_zone* local_time_zone() noexcept {
  if (const char* tz = std::getenv("TZ")) {
    std::string name = tz;
    if (!name.empty() && name.front() == ':') name.erase(0, 1);
    if (name.empty()) name = "UTC";
    constexpr std::string_view kZoneDir = "/usr/share/zoneinfo/";
    if (name.rfind(kZoneDir, 0) == 0) name.erase(0, kZoneDir.size());
    if (name.front() != '/') {
      if (const date::time_zone* zone = find_zone(name)) return zone;
    }
    // Other paths and POSIX rule texts ("CET-1CEST,M3.5.0,M10.5.0/3") are not zone names:
    // the system's zone stands in. The probe's request line shows the offset used.
  }
  try {
    return date::current_zone();
  } catch (...) {
    return find_zone("UTC");
  }
}

// Test hook: VELLIX_TEST_NOW_MS, epoch milliseconds in decimal, stands in for the clock so that
// end-to-end tests can run the probe just before or after a local midnight. Read only here,
// for the window; a value that is not a whole decimal number is ignored.
static std::chrono::system_clock::time_point window_now() {
  if (const char* fake = std::getenv("VELLIX_TEST_NOW_MS")) {
    const std::string_view text = fake;
    std::int64_t ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec == std::errc{} && end == text.data() + text.size() && !text.empty()) {
      return std::chrono::system_clock::time_point{milliseconds{ms}};
    }
  }
  return std::chrono::system_clock::now();
}

std::optional<HistoryWindow> current_history_window() {
  try {
    const date::time_zone* local = local_time_zone();
    const date::time_zone* new_york = find_zone("America/New_York");
    if (local == nullptr || new_york == nullptr) return std::nullopt;
    return history_window(window_now(), *local, *new_york);
  } catch (...) {
    // The zone database reports unreadable files by throwing.
    return std::nullopt;
  }
}

}  // namespace vellix_cli
