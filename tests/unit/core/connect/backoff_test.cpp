// The reconnect backoff: the steps, the 30 s ceiling that holds for ever, and the jitter's
// bounds (a supervisor must come back within the bound a trader is promised).
#include <gtest/gtest.h>

#include "connect/backoff.hpp"

namespace vellix_core::reconnect {
namespace {

using std::chrono::milliseconds;

TEST(ReconnectBackoff, StepsUpToThirtySecondsAndStaysThere) {
  const std::vector<std::pair<std::int64_t, std::int64_t>> table = {
      {1, 1000}, {2, 2000}, {3, 4000}, {4, 8000}, {5, 16000}, {6, 30000}, {7, 30000}, {1000, 30000}};
  for (const auto& [attempt, base] : table) {
    EXPECT_EQ(base_reconnect_delay(attempt), milliseconds(base)) << "attempt " << attempt;
    EXPECT_EQ(reconnect_delay(attempt, 0.5), milliseconds(base)) << "attempt " << attempt;
  }
  // An attempt number below one (never asked, but never a zero wait either) is the first.
  EXPECT_EQ(base_reconnect_delay(0), milliseconds(1000));
}

TEST(ReconnectBackoff, JitterSpreadsByATenthEitherWay) {
  EXPECT_EQ(reconnect_delay(1, 0.0), milliseconds(900));
  EXPECT_EQ(reconnect_delay(6, 0.999999), milliseconds(32999));
  EXPECT_EQ(reconnect_delay(6, 1.0), milliseconds(33000));
  // A jitter source out of range is held to it.
  EXPECT_EQ(reconnect_delay(2, -3.0), milliseconds(1800));
  EXPECT_EQ(reconnect_delay(2, 7.0), milliseconds(2200));
}

}  // namespace
}  // namespace vellix_core::reconnect
