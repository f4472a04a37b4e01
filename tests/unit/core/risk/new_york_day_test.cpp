// The New York day the lock lasts for, across both clock changes, and the figures and debug
// clock the lock's lines and tests read.
#include <gtest/gtest.h>

#include "risk/clock.hpp"
#include "risk/money_text.hpp"
#include "risk/new_york_day.hpp"

namespace vellix_core::risk {
namespace {

struct DayCase {
  const char* when;  // for the failure message
  std::int64_t now;
  std::int64_t end;
  const char* text;
};

TEST(NewYorkDay, EndsAtTheNextNewYorkMidnightWhateverTheSeason) {
  const DayCase cases[] = {
      {"2026-12-31 10:00 EST", 1798729200, 1798779600, "2027-01-01 00:00 New York time"},
      {"2026-12-31 23:59:59 EST", 1798779599, 1798779600, "2027-01-01 00:00 New York time"},
      {"2027-01-01 00:00 EST, the new day itself", 1798779600, 1798866000,
       "2027-01-02 00:00 New York time"},
      {"2027-03-13 12:00 EST, the day before spring forward", 1804957200, 1805000400,
       "2027-03-14 00:00 New York time"},
      {"2027-03-14 12:00 EDT, a 23-hour day", 1805040000, 1805083200,
       "2027-03-15 00:00 New York time"},
      {"2027-11-06 12:00 EDT, the day before fall back", 1825516800, 1825560000,
       "2027-11-07 00:00 New York time"},
      {"2027-11-07 01:30 EDT, the first of the repeated hour", 1825565400, 1825650000,
       "2027-11-08 00:00 New York time"},
      {"2027-11-07 12:00 EST, a 25-hour day", 1825606800, 1825650000,
       "2027-11-08 00:00 New York time"},
  };
  for (const DayCase& c : cases) {
    auto end = new_york_day_end(c.now);
    ASSERT_TRUE(end) << c.when << ": " << end.error().text();
    EXPECT_EQ(end->unix, c.end) << c.when;
    EXPECT_EQ(end->text, c.text) << c.when;
  }
}

TEST(MoneyText, GroupsThousandsAndRoundsToTheCent) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.00"},
      {999.99, "999.99"},
      {1000.0, "1,000.00"},
      {1012.5, "1,012.50"},
      {123456.004, "123,456.00"},
      {180e9, "180,000,000,000.00"},
      {-1234567.891, "-1,234,567.89"},
      {-0.001, "0.00"},
      {999999.996, "1,000,000.00"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(money_text(amount), text) << amount;
}

TEST(DebugClock, TakesOnlyWholeSeconds) {
  EXPECT_EQ(parse_debug_now("1798729200"), 1798729200);
  EXPECT_EQ(parse_debug_now("-5"), -5);
  for (const char* bad : {"", "17987x", "1.5", " 1", "99999999999999999999"}) {
    EXPECT_FALSE(parse_debug_now(bad)) << bad;
  }
}

}  // namespace
}  // namespace vellix_core::risk
