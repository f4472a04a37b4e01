// TWS's pacing of historical data requests, kept on this side, and its bars as records.
#include "ibkr/history.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vellix_core::ibkr {
namespace {

using std::chrono::milliseconds;
using Clock = HistoryPacing::Clock;
const Clock::time_point t0{};

struct Ask {
  std::string contract;
  milliseconds at;
};

// Records every ask that may go, and answers how long the last one had to wait.
std::optional<milliseconds> wait_after(const std::vector<Ask>& sent, const Ask& next) {
  HistoryPacing pacing;
  for (const auto& ask : sent) {
    if (!pacing.wait_before(ask.contract, t0 + ask.at)) pacing.record(ask.contract, t0 + ask.at);
  }
  return pacing.wait_before(next.contract, t0 + next.at);
}

TEST(HistoryPacing, KeepsToTwsLimits) {
  std::vector<Ask> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back({"S" + std::to_string(i), milliseconds(i * 5000)});
  struct Case {
    const char* name;
    std::vector<Ask> sent;
    Ask next;
    std::optional<milliseconds> wait;
  };
  const std::vector<Case> cases = {
      {"the first ask goes", {}, {"AAPL", milliseconds(0)}, std::nullopt},
      {"the same ask within 15 s waits for the rest", {{"AAPL", milliseconds(0)}}, {"AAPL", milliseconds(4000)},
       milliseconds(11000)},
      {"the same ask after 15 s goes", {{"AAPL", milliseconds(0)}}, {"AAPL", milliseconds(15000)}, std::nullopt},
      {"another contract goes at once", {{"AAPL", milliseconds(0)}}, {"MSFT", milliseconds(1)}, std::nullopt},
      {"the 61st within 10 minutes waits for the oldest to leave", sixty, {"X", milliseconds(300000)},
       milliseconds(300000)},
      {"after 10 minutes the oldest no longer counts", sixty, {"X", milliseconds(600000)}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(wait_after(c.sent, c.next), c.wait) << c.name;
}

TEST(HistoryBars, UnixSecondsAndOrderedPricesOnly) {
  auto ok = bars_from_ibkr({{"1767175200", 10.0, 10.5, 9.9, 10.2, 300, 10.1, 12}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->front(), (types::Bar{1767175200, 10.0, 10.5, 9.9, 10.2, 300.0}));
  const std::vector<std::pair<tws::HistoricalBar, const char*>> refused = {
      {{"", 1, 1, 1, 1, 0, 0, 0}, "TWS sent a bar dated \"\", not in Unix seconds"},
      {{"1767175200x", 1, 1, 1, 1, 0, 0, 0}, "TWS sent a bar dated \"1767175200x\", not in Unix seconds"},
      {{"1767175200", 10.0, 9.0, 9.5, 9.8, 0, 0, 0}, "TWS sent a bar at 1767175200 whose prices are not in order"},
  };
  for (const auto& [bar, text] : refused) {
    auto r = bars_from_ibkr({bar});
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), text);
  }
}

}  // namespace
}  // namespace vellix_core::ibkr
