// The order-rate throttle through the core against dxtrade-sim, read from the times the
// platform received each request: a burst held to its rate, a held key's orders refused
// after their second of waiting and never sent, a cancel overtaking the new orders that
// wait, a change's replacement in the turn it reserved; and the platform's 429.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "connect/connect.hpp"
#include "integration/sim_fixture.hpp"

namespace {

using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
namespace types = vellix_core::types;

types::OrderTicket amd_limit(double price) {
  types::OrderTicket t;
  t.symbol = "AMD";
  t.side = types::OrderSide::Buy;
  t.type = types::OrderType::Limit;
  t.quantity = 1;
  t.limit_price = price;
  t.instrument_id = "1005";
  return t;
}

vellix_core::Result<broker::BrokerSession> connect_throttled(SimRun& run, const vellix_test::Simulator& sim,
                                                             double per_second) {
  const std::string path = run.write_config(sim.base_url());
  std::ofstream(path, std::ios::app) << "\n[risk]\nmax_orders_per_second = " << per_second << "\n";
  auto config = vellix_core::config::Config::load(path);
  if (!config) return std::move(config).error();
  return vellix_core::connect(*config);
}

double seconds_between(std::int64_t from_us, std::int64_t to_us) {
  return static_cast<double>(to_us - from_us) / 1e6;
}

TEST(DxtradeThrottle, ABurstGoesOutAtTheRateAHeldKeysOrdersAreRefusedUnsentAndACancelGoesFirst) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  auto session = connect_throttled(run, *sim, 2);
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  // One after another, as a script places them: each waits its turn, none is refused.
  std::vector<std::string> burst_ids;
  for (int i = 0; i < 6; ++i) {
    auto placed = handle.place_ticket(amd_limit(100.0 + i));
    ASSERT_TRUE(placed) << placed.error().display();
    burst_ids.push_back(placed->order_ids.at(0));
  }
  auto orders = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(orders.size(), 6u);
  const double span = seconds_between(orders.front().received_us, orders.back().received_us);
  std::size_t busiest = 0;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    std::size_t in_window = 0;
    for (std::size_t j = i; j < orders.size() && orders[j].received_us - orders[i].received_us < 1'000'000; ++j) {
      ++in_window;
    }
    busiest = std::max(busiest, in_window);
  }
  std::printf("6 orders at 2 a second: over %.3f s, at most %zu in one second\n", span, busiest);
  EXPECT_GE(span, 2.3);  // five turns of 0.5 s
  EXPECT_LE(busiest, 3u);

  // A held key: ten orders at once. Two more turns come within the second; the rest are
  // refused, and only what was let through reaches the platform.
  std::vector<std::future<vellix_core::Result<broker::OrderAnswer>>> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(std::async(std::launch::async, [&handle, i] { return handle.place_ticket(amd_limit(90.0 + i)); }));
  }
  int sent = 0;
  int refused = 0;
  for (auto& f : held) {
    auto r = f.get();
    if (r) {
      ++sent;
      continue;
    }
    ++refused;
    EXPECT_EQ(r.error().display(), "Refused: max_orders_per_second 2 reached; the order was not sent");
    EXPECT_EQ(r.error().cause(), vellix_core::Error::Cause::limit);
  }
  std::printf("a held key's 10 orders: %d sent, %d refused\n", sent, refused);
  EXPECT_GE(sent, 1);
  EXPECT_LE(sent, 3);
  EXPECT_EQ(sent + refused, 10);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 6u + static_cast<std::size_t>(sent));

  // Four new orders at once after a quiet second: one goes, three wait for turns 0.5 s apart.
  // A cancel sent after them takes the next turn; behind them it would wait past a second.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::size_t before = sim->requests("POST", "/api/orders/single").size();
  std::vector<std::future<vellix_core::Result<broker::OrderAnswer>>> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(
        std::async(std::launch::async, [&handle, i] { return handle.place_ticket(amd_limit(80.0 + i)); }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto cancel_started = std::chrono::steady_clock::now();
  auto cancelled = handle.cancel_order("9120001", burst_ids.front());
  const double cancel_wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - cancel_started).count();
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  for (auto& f : waiting) (void)f.get();
  const auto cancels = sim->requests("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  const auto later = sim->requests("POST", "/api/orders/single");
  ASSERT_GE(later.size(), before + 1);
  // The one that went at once came before the cancel; every other after it.
  const auto ahead_of_cancel = std::count_if(later.begin() + static_cast<std::ptrdiff_t>(before), later.end(),
                                             [&](const auto& o) { return o.received_us < cancels[0].received_us; });
  std::printf("a cancel behind 3 waiting orders went after %.3f s; %zu of the 4 orders sent\n", cancel_wait,
              later.size() - before);
  EXPECT_EQ(ahead_of_cancel, 1);
  EXPECT_LT(cancel_wait, 0.8);
}

TEST(DxtradeThrottle, AChangesReplacementKeepsTheTurnItReservedBeforeTheCancel) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  auto session = connect_throttled(run, *sim, 1);
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  auto placed = handle.place_ticket(amd_limit(140.0));
  ASSERT_TRUE(placed) << placed.error().display();
  const std::string id = placed->order_ids.at(0);
  ASSERT_TRUE(await_event<event::Orders>(stream->events, [&](const event::Orders& e) {
    for (const auto& o : e.orders) {
      if (o.orderChainId == id && o.status == "WORKING") return true;
    }
    return false;
  }));

  // A change at one request a second: the cancel in the change's turn, the replacement in
  // the turn it reserved, a second later, ahead of the new order that waits beside it.
  auto new_order = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return handle.place_ticket(amd_limit(120.0));
  });
  types::OrderChange lower;
  lower.limit_price = 139.0;
  testing::internal::CaptureStderr();
  auto changed = handle.modify_order("9120001", id, lower);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(changed) << changed.error().display();
  auto waited = new_order.get();

  const auto cancels = sim->requests("DELETE", "/api/orders/cancel");
  const auto orders = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(cancels.size(), 1u);
  ASSERT_GE(orders.size(), 2u);
  const auto& replacement = orders[1];
  EXPECT_THAT(replacement.body, testing::HasSubstr(R"("limitPrice":139.0)"));
  const double cancel_to_replacement = seconds_between(cancels[0].received_us, replacement.received_us);
  std::printf("change at 1 a second: replacement %.3f s after its cancel; the waiting new order %s\n",
              cancel_to_replacement, waited ? "went after it" : "was refused");
  EXPECT_GE(cancel_to_replacement, 0.9);
  EXPECT_LT(cancel_to_replacement, 2.5);
  // The new order waited behind the replacement: it went after it, or its second ran out.
  if (waited) {
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_GT(orders[2].received_us, replacement.received_us);
  } else {
    EXPECT_EQ(waited.error().display(), "Refused: max_orders_per_second 1 reached; the order was not sent");
    EXPECT_EQ(orders.size(), 2u);
  }

}

TEST(DxtradeThrottle, AnOrderThePlatformAnswers429IsARefusalThatPlacedNothing) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"rules": [
      {"method": "POST", "path": "/api/orders/single", "status": 429, "body": "Too Many Requests"},
      {"method": "DELETE", "path": "/api/orders/cancel", "status": 429, "body": "Too Many Requests"}]})");
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  auto placed = session->handle->place_ticket(amd_limit(100.0));
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error().text(),
            "The platform refused the request: too many requests a second (HTTP 429); nothing was placed");
  EXPECT_EQ(placed.error().cause(), vellix_core::Error::Cause::refused);
  auto cancelled = session->handle->cancel_order("9120001", "7730001");
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text(),
            "The platform refused the request: too many requests a second (HTTP 429); the order was not cancelled");
}

}  // namespace
