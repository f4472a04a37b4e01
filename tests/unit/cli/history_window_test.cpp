// The history window: New York midnight of the local calendar date, up to now, and the texts
// the probe shows for both ends.
#include "history_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vellix_cli {
namespace {

using std::chrono::milliseconds;

std::chrono::system_clock::time_point at_ms(std::int64_t ms) {
  return std::chrono::system_clock::time_point{milliseconds{ms}};
}

TEST(HistoryWindow, FromNewYorkMidnightOfTheLocalDate) {
  struct Case {
    const char* local_zone;
    std::int64_t now_ms;
    std::int64_t from_ms;
    std::string from_text;
    std::string to_text;
  };
  const std::vector<Case> cases = {
      {"America/New_York", 1772461815250, 1772427600000, "2026-03-02 00:00:00 EST",
       "2026-03-02 09:30:15.250 -05:00"},
      // Already tomorrow in Tokyo: the window starts at a New York midnight still to come.
      {"Asia/Tokyo", 1772465400000, 1772514000000, "2026-03-03 00:00:00 EST",
       "2026-03-03 00:30:00 +09:00"},
      {"UTC", 1782907200000, 1782878400000, "2026-07-01 00:00:00 EDT",
       "2026-07-01 12:00:00 +00:00"},
      // Days on which New York changes its clocks, later in the night: midnight keeps the
      // offset of the day before.
      {"America/St_Johns", 1773014399999, 1772946000000, "2026-03-08 00:00:00 EST",
       "2026-03-08 21:29:59.999 -02:30"},
      {"Asia/Kolkata", 1793505599000, 1793505600000, "2026-11-01 00:00:00 EDT",
       "2026-11-01 09:29:59 +05:30"},
  };
  const date::time_zone* new_york = date::locate_zone("America/New_York");
  for (const auto& c : cases) {
    auto window = history_window(at_ms(c.now_ms), *date::locate_zone(c.local_zone), *new_york);
    ASSERT_TRUE(window) << c.local_zone;
    EXPECT_EQ(window->from_ms, c.from_ms) << c.local_zone;
    EXPECT_EQ(window->to_ms, c.now_ms) << c.local_zone;
    EXPECT_EQ(window->from_new_york, c.from_text) << c.local_zone;
    EXPECT_EQ(window->to_local, c.to_text) << c.local_zone;
  }
}

TEST(HistoryWindow, SubMillisecondPartOfNowIsDropped) {
  const auto now = at_ms(1782907200000) + std::chrono::microseconds(999);
  const date::time_zone* utc = date::locate_zone("UTC");
  auto window = history_window(now, *utc, *date::locate_zone("America/New_York"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->to_ms, 1782907200000);
  EXPECT_EQ(window->to_local, "2026-07-01 12:00:00 +00:00");
}

TEST(HistoryWindow, NothingWhenMidnightDoesNotExist) {
  // Brazil started summer time at midnight on 2018-11-04: that midnight never happened there.
  const date::time_zone* sao_paulo = date::locate_zone("America/Sao_Paulo");
  const std::int64_t noon_utc = 1541332800000;  // 2018-11-04T12:00:00Z
  EXPECT_FALSE(history_window(at_ms(noon_utc), *sao_paulo, *sao_paulo));
}

// Sets TZ for one test and puts the previous value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    if (value != nullptr) {
      setenv("TZ", value, 1);
    } else {
      unsetenv("TZ");
    }
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> old_;
};

TEST(LocalTimeZone, FollowsTzWhenItNamesAZone) {
  struct Case {
    const char* tz;
    const date::time_zone* expected;
  };
  const date::time_zone* system_zone = date::current_zone();
  const std::vector<Case> cases = {
      {"Asia/Tokyo", date::locate_zone("Asia/Tokyo")},
      {":Europe/Paris", date::locate_zone("Europe/Paris")},
      {"/usr/share/zoneinfo/America/Chicago", date::locate_zone("America/Chicago")},
      {"", date::locate_zone("UTC")},
      {nullptr, system_zone},
      {"Nowhere/Atlantis", system_zone},
      {"CET-1CEST,M3.5.0,M10.5.0/3", system_zone},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(local_time_zone(), c.expected) << (c.tz ? c.tz : "(unset)");
  }
}

TEST(CurrentHistoryWindow, TestClockHookStandsInForNowOnlyWhenItIsANumber) {
  ScopedTz tz("Asia/Tokyo");
  setenv("VELLIX_TEST_NOW_MS", "1772465400000", 1);
  auto window = current_history_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->to_ms, 1772465400000);
  EXPECT_EQ(window->from_ms, 1772514000000);
  EXPECT_EQ(window->to_local, "2026-03-03 00:30:00 +09:00");

  for (const char* ignored : {"", "17724654x", " 1772465400000"}) {
    setenv("VELLIX_TEST_NOW_MS", ignored, 1);
    window = current_history_window();
    ASSERT_TRUE(window);
    EXPECT_NE(window->to_ms, 1772465400000) << ignored;
  }
  unsetenv("VELLIX_TEST_NOW_MS");
}

}  // namespace
}  // namespace vellix_cli
