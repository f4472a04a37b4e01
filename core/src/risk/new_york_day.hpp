// The New York calendar day that the daily loss lock lasts for: when the next one begins
// (00:00 America/New_York, whatever the season) and how that instant reads for people.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace vellix_core::risk {

struct NewYorkDayEnd {
  // Seconds since the Unix epoch of the next 00:00 in New York after `now_unix`.
  std::int64_t unix = 0;
  // "2027-01-01 00:00 New York time".
  std::string text;

  friend bool operator==(const NewYorkDayEnd&, const NewYorkDayEnd&) = default;
};

// The end of the New York day that holds `now_unix`, read from the system's zone database.
// Error::io when the database has no America/New_York or cannot be read.
[[nodiscard]] Result<NewYorkDayEnd> new_york_day_end(std::int64_t now_unix);

}  // namespace vellix_core::risk
