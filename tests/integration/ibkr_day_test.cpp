// vellix-cli against a tws-sim that lives on between commands: a stop placed by one command
// fills on the price path while no client is connected, and the next commands read the
// outcome from TWS's open orders and positions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "integration/ibkr_fixture.hpp"

namespace {

using vellix_test::ibkr_client;
using vellix_test::IbkrRun;
using vellix_test::ProcessResult;

TEST(IbkrDay, AStopFilledWithNoClientConnectedIsGoneFromOrdersAndPositions) {
  // AAPL holds at 171 for 4 s, then falls to 169: the bid (168.99) goes through the 170 stop.
  std::string path;
  for (int i = 0; i < 40; ++i) path += "171, ";
  path += "169";
  IbkrRun run;
  const auto started = std::chrono::steady_clock::now();
  auto sim = run.start_sim(R"({"openOrders": [], "marketData": {"tickIntervalMs": 100, "paths": {"AAPL": [)" + path +
                           "]}}}");
  ASSERT_TRUE(sim->running());
  const std::string config = run.write_config(*sim, ibkr_client(81));

  ProcessResult placed = run.cli(config, {"place", "AAPL", "SELL", "100", "--type", "STOP", "--stop-price", "170", "--yes"});
  ASSERT_EQ(placed.exit_status, 0) << placed.err;
  ASSERT_TRUE(vellix_test::await_client_closes(*sim, 1));
  ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4))
      << "too slow to place the stop before the fall";
  EXPECT_THAT(run.cli(config, {"orders"}).out, ::testing::HasSubstr("AAPL         SELL     STOP    100.0"));
  ASSERT_TRUE(vellix_test::await_client_closes(*sim, 2));

  std::this_thread::sleep_until(started + std::chrono::milliseconds(4500));
  ProcessResult orders = run.cli(config, {"orders"});
  EXPECT_EQ(orders.exit_status, 0) << orders.err;
  EXPECT_THAT(orders.out, ::testing::Not(::testing::HasSubstr("AAPL")));
  ProcessResult positions = run.cli(config, {"positions"});
  EXPECT_EQ(positions.exit_status, 0) << positions.err;
  EXPECT_THAT(positions.out, ::testing::Not(::testing::HasSubstr("AAPL")));  // 100 held, 100 sold
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

}  // namespace
