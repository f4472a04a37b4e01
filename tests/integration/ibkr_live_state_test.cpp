// The IBKR live path as a consumer sees it: connect to tws-sim, start the streamer and fold
// every event into the session's AppState. Orders stay whole and in their account through
// fills and cancels, the snapshot carries each order's status, and a reconnect keeps the
// client id, so the orders it placed before can still be cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "integration/ibkr_fixture.hpp"
#include "broker/state.hpp"

namespace {

using vellix_test::IbkrRun;
namespace broker = vellix_core::broker;
using Shown = std::vector<std::pair<std::string, std::string>>;

// Each order of the state as (id, status).
Shown shown(const vellix_core::state::AppState& state) {
  Shown out;
  // An order without an id or status shows as "?", so a comparison fails with readable output
  // instead of throwing.
  for (const auto& order : state.orders) out.emplace_back(order.orderId.value_or("?"), order.status.value_or("?"));
  return out;
}

// Folds events into `state` until `done` holds for it; false when 20 s pass first or the
// channel closes.
bool apply_until(vellix_core::Receiver<broker::BrokerEvent>& events, vellix_core::state::AppState& state,
                 const std::function<bool(const vellix_core::state::AppState&)>& done) {
  // One deadline covers the whole wait: a steady flow of unrelated events cannot stretch it past
  // 20 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  broker::BrokerEvent event;
  // The state is tested before each receive, so a condition that already holds takes nothing off
  // the channel, and events after the deciding one stay queued for the next call.
  while (!done(state)) {
    if (events.recv_until(deadline, event) != vellix_core::RecvStatus::Ok) return false;
    state.apply(std::move(event));
  }
  return true;
}

// The match is exact: same orders, same sequence, same statuses, so an extra or dropped order
// keeps the wait going until it fails. The predicate owns its copy of the list and can outlive the
// argument.
std::function<bool(const vellix_core::state::AppState&)> shows(Shown wanted) {
  return [wanted = std::move(wanted)](const auto& state) { return shown(state) == wanted; };
}

vellix_core::Result<broker::BrokerSession> connect_to(IbkrRun& run, const vellix_test::TwsSimulator& sim,
                                                      const vellix_test::IbkrConfig& c) {
  // Each call writes a fresh numbered file, so one run can connect several times with different
  // settings.
  auto config = vellix_core::config::Config::load(run.write_config(sim, c));
  if (!config) return std::move(config).error();
  return vellix_core::connect(*config);
}

// The default scenario's open orders: 11 and 12 in DU1234567, 31 (partly filled) in U7654321.
TEST(IbkrLiveState, SnapshotShowsTheCurrentAccountsOrdersWithTheirStatus) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());

  auto paper = connect_to(run, *sim, vellix_test::ibkr_client(51));
  ASSERT_TRUE(paper) << paper.error().display();
  EXPECT_EQ(shown(paper->state), (Shown{{"11", "WORKING"}, {"12", "PENDING"}}));

  // The first session is still open here, so this one takes a different client id.
  auto live_config = vellix_test::ibkr_client(61);
  live_config.account_id = "U7654321";
  live_config.allow_live = true;
  auto live = connect_to(run, *sim, live_config);
  ASSERT_TRUE(live) << live.error().display();
  EXPECT_EQ(shown(live->state), (Shown{{"31", "WORKING"}}));
  const auto& partly_filled = live->state.orders.at(0);
  EXPECT_EQ(partly_filled.account, "U7654321");
  // 2 filled and 3 remaining make an order for 5; a partial fill leaves its status at WORKING.
  EXPECT_EQ(partly_filled.filledQuantity, 2.0);
  EXPECT_EQ(partly_filled.remainingQuantity, 3.0);
  EXPECT_EQ(partly_filled.averagePrice, 480.42);
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// Starts from the connect snapshot and folds each step's events into the same state, so an update
// that lost the account's other orders, or let in those of another account, would break the exact
// lists below.
TEST(IbkrLiveState, OrdersStayWholeThroughFillsAndCancels) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  auto session = connect_to(run, *sim, vellix_test::ibkr_client(52));
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  auto state = std::move(session->state);
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  auto& events = stream->events;

  auto placed = handle->place_order("AMD", "BUY", 3, "LIMIT", 151.25, "GTC", std::nullopt, std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();
  // The steps below name the order by this literal id, so a different number ends the test here.
  ASSERT_EQ(*placed, "Order 1001 submitted");
  EXPECT_TRUE(apply_until(events, state, shows({{"11", "WORKING"}, {"12", "PENDING"}, {"1001", "WORKING"}})))
      << testing::PrintToString(shown(state));

  ASSERT_TRUE(handle->cancel_order("DU1234567", "1001"));
  // A cancelled order keeps its place in the list with its new status.
  EXPECT_TRUE(apply_until(events, state, shows({{"11", "WORKING"}, {"12", "PENDING"}, {"1001", "CANCELLED"}})))
      << testing::PrintToString(shown(state));

  placed = handle->place_order("AAPL", "SELL", 2, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_EQ(*placed, "Order 1002 submitted");
  EXPECT_TRUE(apply_until(events, state,
                          shows({{"11", "WORKING"}, {"12", "PENDING"}, {"1001", "CANCELLED"}, {"1002", "FILLED"}})))
      << testing::PrintToString(shown(state));
  // Index 3 is order 1002, after 11, 12 and 1001. The wait above does not end the test when it
  // fails, so at() matters: on a shorter list it throws instead of reading past the end.
  EXPECT_EQ(state.orders.at(3).filledQuantity, 2.0);
  EXPECT_EQ(state.orders.at(3).averagePrice, 189.5);

  handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// TWS shows an order's updates, and accepts its cancel, only on the client id that placed it.
TEST(IbkrLiveState, AReconnectKeepsTheClientIdAndCanCancelItsOrders) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  const auto client_ids = [&] {
    std::vector<std::string> ids;
    for (const auto& fields : sim->messages("START_API")) ids.push_back(fields.at(1));
    return ids;
  };

  auto first = connect_to(run, *sim, vellix_test::ibkr_client(53));
  ASSERT_TRUE(first) << first.error().display();
  auto placed = first->handle->place_order("AMD", "BUY", 3, "LIMIT", 151.25, "GTC", std::nullopt, std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_EQ(*placed, "Order 1001 submitted");
  {
    // Asks for 53 while the first session holds it and ends up on 54; the session is released at
    // the end of this block.
    auto alongside = connect_to(run, *sim, vellix_test::ibkr_client(53));  // both open: ids differ
    ASSERT_TRUE(alongside) << alongside.error().display();
  }
  first->handle->disconnect();
  // Overwriting the result destroys the session it held, including the streamer that was never
  // started.
  first = vellix_core::Error::config("released");
  // Two closes are due, from the sessions on 54 and 53. Connecting sooner could find 53 still
  // taken and land on another id, which could not cancel order 1001.
  ASSERT_TRUE(vellix_test::await_client_closes(*sim, 2));

  auto again = connect_to(run, *sim, vellix_test::ibkr_client(53));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(client_ids(), (std::vector<std::string>{"53", "54", "53"}));
  auto state = std::move(again->state);
  auto stream = broker::start(std::move(again->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  // No event has been applied yet, so order 1001 and its status come from the new connection's
  // snapshot alone.
  EXPECT_EQ(shown(state), (Shown{{"11", "WORKING"}, {"12", "PENDING"}, {"1001", "WORKING"}}));
  ASSERT_TRUE(again->handle->cancel_order("DU1234567", "1001"));
  EXPECT_TRUE(apply_until(stream->events, state,
                          shows({{"11", "WORKING"}, {"12", "PENDING"}, {"1001", "CANCELLED"}})))
      << testing::PrintToString(shown(state));
  again->handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

}  // namespace
