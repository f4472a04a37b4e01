// The order-rate throttle through the core against tws-sim: a script's burst of orders
// reaches TWS at max_orders_per_second, read from the times tws-sim received each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "connect/connect.hpp"
#include "integration/ibkr_fixture.hpp"

namespace {

TEST(IbkrThrottle, ABurstOfOrdersReachesTwsAtTheConfiguredRate) {
  vellix_test::IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  const std::string path = run.write_config(*sim, vellix_test::ibkr_client(84));
  std::ofstream(path, std::ios::app) << "\n[risk]\nmax_orders_per_second = 5\n";
  auto config = vellix_core::config::Config::load(path);
  ASSERT_TRUE(config) << config.error().display();
  ASSERT_EQ(config->risk.max_orders_per_second, 5.0);
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;

  constexpr int kOrders = 10;
  for (int i = 0; i < kOrders; ++i) {
    auto placed = handle->place_order("AMD", "BUY", 1, "LIMIT", 100.0 + i, "DAY", std::nullopt, std::nullopt);
    ASSERT_TRUE(placed) << placed.error().display();
  }
  std::vector<std::int64_t> times;
  for (const auto& line : sim->log()) {
    const auto* msg = line.if_contains("msg");
    if (msg && msg->as_string() == "PLACE_ORDER") times.push_back(line.at("receivedUs").as_int64());
  }
  ASSERT_EQ(times.size(), static_cast<std::size_t>(kOrders));
  std::sort(times.begin(), times.end());
  std::size_t busiest = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const auto end = std::lower_bound(times.begin(), times.end(), times[i] + 1'000'000);
    busiest = std::max(busiest, static_cast<std::size_t>(end - (times.begin() + static_cast<std::ptrdiff_t>(i))));
  }
  const double span = static_cast<double>(times.back() - times.front()) / 1e6;
  std::printf("10 orders at 5 a second reached TWS over %.3f s, at most %zu in one second\n", span, busiest);
  EXPECT_GE(span, 1.6);  // nine turns of 0.2 s
  EXPECT_LE(busiest, 6u);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
  handle->disconnect();
}

}  // namespace
