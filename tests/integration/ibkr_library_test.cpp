// The IBKR adapter through the core library against tws-sim: the events its three threads
// send once streaming, an order's life on the order stream, disconnect ending all three
// threads (each with its exit line) so that the channel closes, and a TWS that goes away
// mid-stream closing the channel by itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "integration/ibkr_fixture.hpp"

namespace {

using ::testing::IsSupersetOf;
using ::testing::StartsWith;
using vellix_test::IbkrRun;
using vellix_test::ibkr_client;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;

// Standard error redirected into a file while it lives; lines() reads what was written.
class CapturedStderr {
 public:
  explicit CapturedStderr(std::filesystem::path path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;
  ~CapturedStderr() { restore(); }

  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path path_;
  int saved_ = -1;
};

template <typename E, typename Pred>
std::optional<E> await_event(vellix_core::Receiver<broker::BrokerEvent>& events, Pred wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  broker::BrokerEvent ev;
  while (events.recv_until(deadline, ev) == vellix_core::RecvStatus::Ok) {
    if (const E* e = std::get_if<E>(&ev); e != nullptr && wanted(*e)) return *e;
  }
  return std::nullopt;
}

// The order with this id in an Orders event, when it is there.
const vellix_core::types::Order* find_order(const event::Orders& o, const std::string& id) {
  for (const auto& order : o.orders) {
    if (order.orderId == id) return &order;
  }
  return nullptr;
}

std::function<bool(const event::Orders&)> has_order(const std::string& id, const std::string& status) {
  return [id, status](const event::Orders& o) {
    const auto* order = find_order(o, id);
    return order != nullptr && order->status == status;
  };
}

TEST(IbkrLibrary, StreamsThenDisconnectEndsTheThreeThreadsAndClosesTheChannel) {
  IbkrRun run;
  auto sim = run.start_sim(R"({"pnlIntervalMs": 200})");
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, ibkr_client(81)));
  ASSERT_TRUE(config) << config.error().display();
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  EXPECT_EQ(handle->broker_name(), "ibkr");
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  auto& events = stream->events;

  // The P&L thread: the update's figures over a fresh summary's (BASE row figures ignored).
  auto metrics = await_event<event::AccountMetrics>(events, [](const auto&) { return true; });
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU1234567");
  vellix_core::types::AccountMetrics expected;
  expected.availableFunds = 78421.15;
  expected.equity = 104812.37;
  expected.initialMargin = 26391.22;
  expected.maintenanceMargin = 19793.41;
  expected.netLiquidation = 104812.37;
  expected.cashWithoutLoan = 74113.02;
  expected.stockBuyingPower = 313684.6;
  expected.openPl = 495.35;
  expected.dayClosedPl = 212.4;
  expected.dayNetPl = 707.75;
  EXPECT_EQ(metrics->metrics, expected);

  // The order-stream thread: the account's whole order list as TWS reports the order's
  // progress.
  auto placed = handle->place_order("AMD", "BUY", 3, "LIMIT", 151.25, "GTC", std::nullopt, std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_EQ(*placed, "Order 1001 submitted");
  auto working = await_event<event::Orders>(events, has_order("1001", "WORKING"));
  ASSERT_TRUE(working);
  EXPECT_EQ(working->account_id, "DU1234567");
  const auto& order = *find_order(*working, "1001");
  EXPECT_EQ(order.instrument, "AMD");
  EXPECT_EQ(order.side, "BUY");
  EXPECT_EQ(order.type, "LIMIT");
  EXPECT_EQ(order.tif, "GTC");
  EXPECT_EQ(order.quantity, 3.0);
  EXPECT_EQ(order.limitPrice, 151.25);
  EXPECT_EQ(order.account, "DU1234567");

  auto cancelled = handle->cancel_order("DU1234567", "1001");
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  EXPECT_EQ(*cancelled, "Order 1001 cancelled");
  EXPECT_TRUE(await_event<event::Orders>(events, has_order("1001", "CANCELLED")));

  CapturedStderr err(run.dir() / "stderr.txt");
  handle->disconnect();
  // Everything still queued, then the close once all three threads have let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  broker::BrokerEvent ev;
  vellix_core::RecvStatus status;
  while ((status = events.recv_until(deadline, ev)) == vellix_core::RecvStatus::Ok) {
  }
  handle->disconnect();
  err.restore();
  EXPECT_EQ(status, vellix_core::RecvStatus::Closed);
  const auto lines = err.lines();
  // Releasing the client ends the P&L thread's read, so its exit line may come before the
  // disconnect's second line; the threads' lines come in any order.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[ibkr] disconnect: setting shutdown flag");
  EXPECT_THAT(lines, IsSupersetOf({"[ibkr] disconnect: client dropped, subscriptions will unblock",
                                   "[ibkr] position polling thread exited",
                                   "[ibkr] order stream thread exited",
                                   "[ibkr] P&L stream thread exited"}));
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"[ibkr] disconnect: setting shutdown flag",
                                      "[ibkr] disconnect: client already gone"}));

  auto after = handle->get_orders();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), "config error: IBKR client disconnected");
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// A TWS that goes away ends every thread, so the consumer sees the channel close; what it
// read before stays (a read that fails is not an empty account).
TEST(IbkrLibrary, ATwsThatGoesAwayClosesTheChannelAndLeavesTheLastGoodState) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, ibkr_client(82)));
  ASSERT_TRUE(config) << config.error().display();
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  auto state = std::move(session->state);
  ASSERT_EQ(state.positions.size(), 3u);
  ASSERT_EQ(state.orders.size(), 2u);
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  auto& events = stream->events;
  ASSERT_TRUE(await_event<event::AccountMetrics>(events, [](const auto&) { return true; }));

  CapturedStderr err(run.dir() / "stderr.txt");
  sim->terminate();  // closes every connection on its way out
  EXPECT_EQ(sim->wait_exit(std::chrono::seconds(10)), 0);
  const auto gone_at = std::chrono::steady_clock::now();
  const auto deadline = gone_at + std::chrono::seconds(20);
  broker::BrokerEvent ev;
  vellix_core::RecvStatus status;
  while ((status = events.recv_until(deadline, ev)) == vellix_core::RecvStatus::Ok) {
    state.apply(std::move(ev));
  }
  const auto took = std::chrono::steady_clock::now() - gone_at;
  auto positions = handle->get_positions();
  handle->disconnect();
  err.restore();
  EXPECT_EQ(status, vellix_core::RecvStatus::Closed);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(state.positions.size(), 3u);
  EXPECT_EQ(state.orders.size(), 2u);
  ASSERT_FALSE(positions);
  EXPECT_THAT(positions.error().display(), StartsWith("config error: Failed to fetch positions: "));
  EXPECT_THAT(err.lines(), IsSupersetOf({"[ibkr] position polling thread exited",
                                         "[ibkr] order stream thread exited",
                                         "[ibkr] P&L stream thread exited",
                                         "[ibkr] disconnect: client dropped, subscriptions will unblock"}));
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

// A fill-or-kill order reaches TWS as FOK and reads back as FOK; GTD, whose expiry we do not
// carry, never leaves.
TEST(IbkrLibrary, FillOrKillGoesOutAsAskedAndGoodTillDateIsRefused) {
  IbkrRun run;
  auto sim = run.start_sim();
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, vellix_test::ibkr_client(83)));
  ASSERT_TRUE(config) << config.error().display();
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;

  auto gtd = handle->place_order("AMD", "BUY", 1, "LIMIT", 150.0, "GTD", std::nullopt, std::nullopt);
  ASSERT_FALSE(gtd);
  EXPECT_EQ(gtd.error().display(), "config error: Unsupported time in force: GTD");

  auto placed = handle->place_order("AMD", "BUY", 2, "LIMIT", 150.5, "FOK", std::nullopt, std::nullopt);
  ASSERT_TRUE(placed) << placed.error().display();
  const auto sent = sim->await_messages("PLACE_ORDER", 1);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_GT(sent[0].size(), 20u);
  EXPECT_EQ(sent[0][20], "FOK");  // orderId, the 14 contract fields, action, quantity, type, lmt, aux, tif

  auto orders = handle->get_orders();
  ASSERT_TRUE(orders) << orders.error().display();
  const auto it = std::find_if(orders->begin(), orders->end(),
                               [&](const auto& o) { return "Order " + o.orderId.value_or("") + " submitted" == *placed; });
  ASSERT_NE(it, orders->end());
  EXPECT_EQ(it->tif, "FOK");
  EXPECT_EQ(it->timeInForce, "FOK");
  handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

}  // namespace
