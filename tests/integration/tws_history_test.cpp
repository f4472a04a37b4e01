// The day's one-minute bars over the wire against tws-sim: REQ_HISTORICAL_DATA field by field
// as TWS reads it, HISTORICAL_DATA decoded into the chart's records at both ends of the
// versions offered, and TWS's refusal of an unknown symbol.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "ibkr/history.hpp"
#include "ibkr/tws/client.hpp"
#include "integration/tws_sim_fixture.hpp"

namespace tws = vellix_core::ibkr::tws;

namespace {

// AAPL's quotes walk this path, one step a minute in its history.
std::string scenario(int version) {
  return R"({"maxServerVersion": )" + std::to_string(version) + R"(,
    "marketData": {"paths": {"AAPL": [189.50, 189.70, 189.40, 189.90]}}})";
}

class TwsHistoryAtVersion : public ::testing::TestWithParam<int> {};

TEST_P(TwsHistoryAtVersion, TodaysMinuteBarsAsTheServerSentThem) {
  vellix_test::TempDir dir("vellix-tws-history");
  vellix_test::TwsSimulator sim(dir.path(), scenario(GetParam()));
  ASSERT_TRUE(sim.running());
  auto connected = tws::connect(sim.address(), 32);
  ASSERT_TRUE(connected) << connected.error().text();
  auto client = std::move(*connected);

  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  auto bars = client->historical_bars(tws::stock_contract("AAPL"), vellix_core::ibkr::today_minute_bars());
  ASSERT_TRUE(bars) << bars.error().text();
  const auto after = static_cast<std::int64_t>(std::time(nullptr));

  const auto requests = sim.messages("REQ_HISTORICAL_DATA");
  ASSERT_EQ(requests.size(), 1u);
  // reqId, the contract, includeExpired, endDateTime (now), bar size, duration, useRTH,
  // whatToShow, formatDate 2 (Unix seconds), keepUpToDate, chartOptions: 22 fields.
  const std::vector<std::string> tail(requests[0].begin() + 1, requests[0].end());
  EXPECT_EQ(tail, (std::vector<std::string>{"0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "",
                                            "0", "", "1 min", "1 D", "0", "TRADES", "2", "0", ""}));
  EXPECT_EQ(sim.violations(), std::vector<std::string>{});

  auto records = vellix_core::ibkr::bars_from_ibkr(*bars);
  ASSERT_TRUE(records) << records.error().display();
  ASSERT_EQ(records->size(), 4u);
  std::vector<double> closes;
  for (const auto& bar : *records) closes.push_back(bar.close);
  EXPECT_EQ(closes, (std::vector<double>{189.50, 189.70, 189.40, 189.90}));
  // Minutes in a row, the last one the current minute.
  for (std::size_t i = 0; i < records->size(); ++i) {
    EXPECT_EQ((*records)[i].time % 60, 0);
    if (i > 0) {
      EXPECT_EQ((*records)[i].time - (*records)[i - 1].time, 60);
    }
  }
  EXPECT_GE(records->back().time, before / 60 * 60);
  EXPECT_LE(records->back().time, after / 60 * 60);
  const auto& second = (*records)[1];
  EXPECT_EQ(second.open, 189.50);
  EXPECT_EQ(second.high, 189.71);
  EXPECT_EQ(second.low, 189.49);
  EXPECT_EQ(second.volume, 110.0);
}

INSTANTIATE_TEST_SUITE_P(ServerVersions, TwsHistoryAtVersion, ::testing::Values(157, 176));

TEST(TwsHistory, AnUnknownSymbolFailsWithTwsCode) {
  vellix_test::TempDir dir("vellix-tws-history");
  vellix_test::TwsSimulator sim(dir.path());
  ASSERT_TRUE(sim.running());
  auto connected = tws::connect(sim.address(), 33);
  ASSERT_TRUE(connected) << connected.error().text();
  auto bars = (*connected)->historical_bars(tws::stock_contract("NOSUCH"), vellix_core::ibkr::today_minute_bars());
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().cause, tws::TwsError::Cause::tws);
  EXPECT_EQ(bars.error().code, 200);
}

}  // namespace
