// Our TWS client holds what it sends under TWS's message rate (above 50 a second TWS
// disconnects a client): a burst of 200 market data requests reaches tws-sim paced, and an
// order sent in the middle of it overtakes the requests still waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "integration/tws_sim_fixture.hpp"

namespace tws = vellix_core::ibkr::tws;

namespace {

// The most receive times in any window of `window_us`.
std::size_t busiest_window(std::vector<std::int64_t> times, std::int64_t window_us) {
  std::sort(times.begin(), times.end());
  std::size_t most = 0;
  std::size_t first = 0;
  for (std::size_t last = 0; last < times.size(); ++last) {
    while (times[last] - times[first] >= window_us) ++first;
    most = std::max(most, last - first + 1);
  }
  return most;
}

std::int64_t received_us(const boost::json::object& line) { return line.at("receivedUs").as_int64(); }

TEST(TwsPacing, ABurstOfMarketDataRequestsIsPacedAndAnOrderOvertakesIt) {
  vellix_test::TempDir dir("vellix-tws-pacing");
  vellix_test::TwsSimulator sim(dir.path());
  ASSERT_TRUE(sim.running());
  auto connected = tws::connect(sim.address(), 33);
  ASSERT_TRUE(connected) << connected.error().text();
  auto client = std::move(*connected);

  // One thread a request, so that all of them wait in the queue at once.
  constexpr int kRequests = 200;
  std::vector<std::optional<tws::TwsResult<tws::Stream<tws::MarketDataItem>>>> streams(kRequests);
  std::vector<std::thread> senders;
  for (int i = 0; i < kRequests; ++i) {
    senders.emplace_back([&, i] { streams[i].emplace(client->market_data(tws::stock_contract("AAPL"))); });
  }
  sim.await_messages("REQ_MKT_DATA", 20);
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 1;
  order.order_type = "LMT";
  order.lmt_price = 100.0;
  order.tif = "DAY";
  order.account = "DU1234567";
  const tws::OrderId id = client->next_order_id();
  auto placed = client->submit_order(id, tws::stock_contract("AAPL"), order);
  ASSERT_TRUE(placed) << placed.error().text();
  for (auto& t : senders) t.join();
  for (auto& s : streams) ASSERT_TRUE(*s) << s->error().text();
  ASSERT_EQ(sim.await_messages("REQ_MKT_DATA", kRequests).size(), static_cast<std::size_t>(kRequests));

  std::vector<std::int64_t> all;
  std::vector<std::int64_t> market_data;
  std::int64_t order_us = 0;
  for (const auto& line : sim.log()) {
    if (!line.contains("receivedUs")) continue;
    all.push_back(received_us(line));
    const auto msg = line.at("msg").as_string();
    if (msg == "REQ_MKT_DATA") market_data.push_back(received_us(line));
    if (msg == "PLACE_ORDER") order_us = received_us(line);
  }
  ASSERT_NE(order_us, 0);
  std::sort(market_data.begin(), market_data.end());
  const double span_s = static_cast<double>(market_data.back() - market_data.front()) / 1e6;
  const std::size_t busiest = busiest_window(all, 1'000'000);
  const auto after_order = std::count_if(market_data.begin(), market_data.end(),
                                         [&](std::int64_t t) { return t > order_us; });
  std::printf("200 market data requests over %.2f s; at most %zu messages in one second; %ld requests "
              "arrived after the order\n",
              span_s, busiest, static_cast<long>(after_order));

  // 8 at once, then 40 a second: 192 more take 4.8 s. Late arrivals only stretch the span.
  EXPECT_GE(span_s, 4.0);
  // Receive times are per socket read, so a late read may bunch a few: TWS's own limit is the
  // bound, with that margin.
  EXPECT_LE(busiest, 52U);
  // It was sent with some 180 requests still waiting; without its lane it would follow them.
  EXPECT_GE(after_order, 100);
  EXPECT_EQ(sim.violations(), std::vector<std::string>{});
}

}  // namespace
