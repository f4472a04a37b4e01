// Version offer parsing and negotiation.
#include "sim/tws/src/handshake.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>

#include <fmt/format.h>

namespace tws_sim {
namespace {

// Parses the client's version offer, picks the version to speak and formats New York time. An
// offer is a single version or a range, optionally followed by a space and options;
// parse_version_offer splits it and read_version checks each number. The result goes to negotiate,
// which returns nothing when the two ranges do not meet.
std::optional<int> read_version(std::string_view text) {
  if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // Six digits always fit an int.
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// US daylight saving: second Sunday of March 2:00 to first Sunday of November 2:00 local.
bool new_york_daylight(long long utc_seconds) {
  auto at = [](int year, int month, int nth_sunday) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = 1;
    const long long first = static_cast<long long>(timegm(&t));
    std::tm check{};
    const std::time_t ft = static_cast<std::time_t>(first);
    gmtime_r(&ft, &check);
    // The outer modulo keeps a month starting on Sunday at 0. March 2024 starts on a Friday (5),
    // so this gives 2, and the second Sunday is 1 + 2 + 7, the 10th.
    const int to_sunday = (7 - check.tm_wday) % 7;
    return first + (to_sunday + 7LL * (nth_sunday - 1)) * 86400 + 2 * 3600;
  };
  std::tm now{};
  const std::time_t t = static_cast<std::time_t>(utc_seconds);
  gmtime_r(&t, &now);
  const int year = now.tm_year + 1900;
  const long long start = at(year, 3, 2) + 5 * 3600;  // 2:00 EST in UTC
  const long long end = at(year, 11, 1) + 4 * 3600;   // 2:00 EDT in UTC
  return utc_seconds >= start && utc_seconds < end;
}

}  // namespace

std::optional<VersionOffer> parse_version_offer(std::string_view text) {
  VersionOffer offer;
  // Options are cut off first, so dots inside them are not taken for a range.
  if (auto space = text.find(' '); space != std::string_view::npos) {
    offer.options = std::string(text.substr(space + 1));
    text = text.substr(0, space);
  }
  if (text.empty() || text.front() != 'v') return std::nullopt;
  if (auto dots = text.find(".."); dots != std::string_view::npos) {
    auto lo = read_version(text.substr(0, dots));
    // The upper bound may carry its own "v" or not: "v100..178" and "v100..v178" read alike.
    auto hi = read_version(text.substr(dots + 2));
    if (!lo || !hi || *lo > *hi) return std::nullopt;
    offer.min = *lo;
    offer.max = *hi;
  } else {
    auto only = read_version(text);
    if (!only) return std::nullopt;
    offer.min = offer.max = *only;
  }
  return offer;
}

std::optional<int> negotiate(const VersionOffer& offer, int server_min, int server_max) {
  // An offer of 100..178 against a server range of 157..176 gives 176. An offer of 180..190 fails,
  // as 176 is below its minimum.
  const int version = std::min(offer.max, server_max);
  if (version < offer.min || version < server_min) return std::nullopt;
  return version;
}

std::string new_york_time_text(long long unix_seconds) {
  const bool daylight = new_york_daylight(unix_seconds);
  // Shifting the instant lets gmtime_r produce New York wall time whatever the process's time
  // zone: 07:00 UTC on 10 March 2024 becomes "20240310 03:00:00 EDT", and one second earlier is
  // 01:59:59 EST.
  const std::time_t local = static_cast<std::time_t>(unix_seconds - (daylight ? 4 : 5) * 3600);
  std::tm t{};
  gmtime_r(&local, &t);
  return fmt::format("{:04}{:02}{:02} {:02}:{:02}:{:02} {}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                     t.tm_min, t.tm_sec, daylight ? "EDT" : "EST");
}

}  // namespace tws_sim
