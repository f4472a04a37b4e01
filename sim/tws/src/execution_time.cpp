// New York time without a time zone database: the US daylight saving rules since 2007.
#include "sim/tws/src/execution_time.hpp"

#include <charconv>
#include <ctime>

#include "sim/tws/src/handshake.hpp"

namespace tws_sim {
namespace {

bool digits(std::string_view text, int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::string execution_time_text(long long unix_seconds) {
  const std::string zoned = new_york_time_text(unix_seconds);  // "... EST" or "... EDT"
  return zoned.substr(0, zoned.rfind(' ')) + " US/Eastern";
}

std::optional<FilterTime> parse_filter_time(std::string_view text) {
  if (text.size() < 17 || (text[8] != '-' && text[8] != ' ') || text[11] != ':' || text[14] != ':') return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text.substr(0, 4), year) || !digits(text.substr(4, 2), month) || !digits(text.substr(6, 2), day) ||
      !digits(text.substr(9, 2), hour) || !digits(text.substr(12, 2), minute) || !digits(text.substr(15, 2), second)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::string_view zone = text.substr(17);
  if (!zone.empty()) {
    if (zone.front() != ' ') return std::nullopt;
    zone.remove_prefix(1);
  }
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const long long as_utc = static_cast<long long>(timegm(&t));
  FilterTime out;
  if (zone == "UTC" || zone == "GMT") {
    out.unix_seconds = as_utc;
    return out;
  }
  out.known_zone = zone.empty() || zone == "US/Eastern" || zone == "America/New_York" || zone == "EST" || zone == "EDT";
  // New York is 5 hours behind in winter, 4 in summer: the summer guess holds when the
  // instant it gives is in summer time.
  const long long summer = as_utc + 4 * 3600;
  out.unix_seconds = new_york_time_text(summer).ends_with("EDT") ? summer : as_utc + 5 * 3600;
  return out;
}

}  // namespace tws_sim
