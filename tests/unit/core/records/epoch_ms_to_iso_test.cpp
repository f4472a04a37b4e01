#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "records/records.hpp"

namespace vellix_core::types {
namespace {

TEST(EpochMsToIso, UtcSecondsRoundedTowardTheEarlierSecond) {
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {86400999, "1970-01-02T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {-86400000, "1969-12-31T00:00:00Z"},
      {951782400000, "2000-02-29T00:00:00Z"},
      {1700000000123, "2023-11-14T22:13:20Z"},
      {4102444799999, "2099-12-31T23:59:59Z"},
      // The ends of the four-digit years.
      {253402300799999, "9999-12-31T23:59:59Z"},
      {253402300800000, ""},
      {-62167219200000, "0000-01-01T00:00:00Z"},
      {-62167219200001, ""},
      {std::numeric_limits<std::int64_t>::max(), ""},
      {std::numeric_limits<std::int64_t>::min(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(epoch_ms_to_iso(c.ms), c.text) << c.ms;
}

}  // namespace
}  // namespace vellix_core::types
