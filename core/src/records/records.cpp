// Record helpers that need no JSON: status names and epoch time texts.
#include "records/records.hpp"

#include <chrono>

#include <date/date.h>
#include <fmt/format.h>

namespace vellix_core::types {

const char* to_string(ShortLocateStatus status) noexcept {
  switch (status) {
    case ShortLocateStatus::Pending: return "Pending";
    case ShortLocateStatus::Quoted: return "Quoted";
    case ShortLocateStatus::Accepted: return "Accepted";
    case ShortLocateStatus::Declined: return "Declined";
    case ShortLocateStatus::Expired: return "Expired";
    case ShortLocateStatus::Failed: return "Failed";
  }
  return "Pending";
}

std::string epoch_ms_to_iso(std::int64_t ms) {
  // Floor division keeps negative instants on the earlier second (-1 ms -> 23:59:59).
  std::int64_t secs = ms / 1000;
  if (ms % 1000 < 0) --secs;
  std::int64_t days = secs / 86400;
  std::int64_t sod = secs % 86400;
  if (sod < 0) {
    sod += 86400;
    --days;
  }
  // Four-digit years only: 0000-01-01 .. 9999-12-31.
  constexpr std::int64_t kMinDays = -719528;  // 0000-01-01
  constexpr std::int64_t kMaxDays = 2932896;  // 9999-12-31
  if (days < kMinDays || days > kMaxDays) return {};
  date::year_month_day ymd{date::sys_days{date::days{days}}};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     sod / 3600, (sod / 60) % 60, sod % 60);
}

}  // namespace vellix_core::types
