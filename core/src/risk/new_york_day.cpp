#include "risk/new_york_day.hpp"

#include <chrono>
#include <exception>

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

namespace vellix_core::risk {

Result<NewYorkDayEnd> new_york_day_end(std::int64_t now_unix) {
  try {
    const date::time_zone* new_york = date::locate_zone("America/New_York");
    const date::sys_seconds now{std::chrono::seconds(now_unix)};
    const auto local = new_york->to_local(now);
    const date::local_days tomorrow = date::floor<date::days>(local) + date::days(1);
    // New York changes its clocks at 02:00, so its midnight is never skipped or repeated;
    // the earliest reading is taken should the zone data ever say otherwise.
    const date::sys_seconds end =
        new_york->to_sys(date::local_seconds(tomorrow), date::choose::earliest);
    const date::year_month_day day{tomorrow};
    NewYorkDayEnd result;
    result.unix = end.time_since_epoch().count();
    result.text = fmt::format("{:04}-{:02}-{:02} 00:00 New York time", static_cast<int>(day.year()),
                              static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return result;
  } catch (const std::exception& e) {
    // The zone database reports a missing zone or unreadable files by throwing.
    return Error::io(fmt::format("cannot read the New York time zone: {}", e.what()));
  }
}

}  // namespace vellix_core::risk
