// The three streaming threads against scripted streams: what each sends, in which order, and
// how they end.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ibkr/connect_tws.hpp"
#include "ibkr/convert.hpp"
#include "unit/core/ibkr/fake_tws.hpp"

namespace vellix_core::ibkr {
namespace {

using namespace vellix_test;
using namespace std::chrono_literals;
using broker::BrokerEvent;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Generous: only a broken adapter makes a test wait this long.
constexpr auto kPatience = 5s;

// A session whose poller polls at `period` (a long one keeps Positions events out of the way).
struct Started {
  FakeOpener fake;
  broker::BrokerSession session;
  broker::EventStream stream;
};

std::unique_ptr<Started> start_session(FakeOpener fake, std::chrono::milliseconds period) {
  auto timing = fast_timing();
  timing.poll_period = period;
  auto session = connect(ibkr_config(), fake.opener(), timing);
  EXPECT_TRUE(session);
  if (!session) return nullptr;
  auto stream = broker::start(std::move(session->streamer));
  EXPECT_TRUE(stream);
  if (!stream) return nullptr;
  return std::make_unique<Started>(
      Started{std::move(fake), std::move(*session), std::move(*stream)});
}

// The next event of case T, passing over others; none when nothing came in time.
template <typename T>
std::optional<T> next_of(Receiver<BrokerEvent>& events) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  BrokerEvent event;
  while (events.recv_until(deadline, event) == RecvStatus::Ok) {
    if (auto* wanted = std::get_if<T>(&event)) return std::move(*wanted);
  }
  return std::nullopt;
}

// An event of case T already waiting, passing over others; none when there is none.
template <typename T>
std::optional<T> try_next_of(Receiver<BrokerEvent>& events) {
  BrokerEvent event;
  while (events.try_recv(event) == RecvStatus::Ok) {
    if (auto* wanted = std::get_if<T>(&event)) return std::move(*wanted);
  }
  return std::nullopt;
}

// Drains the channel until it reports closed; false when it stayed open.
bool closes(Receiver<BrokerEvent>& events) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  BrokerEvent event;
  for (;;) {
    const auto status = events.recv_until(deadline, event);
    if (status == RecvStatus::Closed) return true;
    if (status == RecvStatus::Timeout) return false;
  }
}

TEST(IbkrStreamer, PollerSendsWholePositionListsOfTheCurrentAccount) {
  FakeOpener fake;
  fake.script->managed_accounts = {"DU111", "DU222"};
  fake.script->positions.items = {position_row("DU111", 756, "AAPL", 10, 150),
                                  position_row("DU222", 757, "MSFT", 5, 300)};
  auto started = start_session(fake, 40ms);
  ASSERT_TRUE(started);
  auto& events = started->stream.events;

  auto first = next_of<broker::event::Positions>(events);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account_id, "DU111");
  ASSERT_EQ(first->positions.size(), 1u);
  EXPECT_EQ(first->positions[0].symbol, "AAPL");

  // A position closed in TWS is missing from the next list; none left gives an empty list.
  {
    std::lock_guard lock(fake.script->mutex);
    fake.script->positions.items = {position_row("DU222", 757, "MSFT", 5, 300)};
  }
  std::optional<broker::event::Positions> emptied;
  while ((emptied = next_of<broker::event::Positions>(events)) && !emptied->positions.empty()) {
  }
  ASSERT_TRUE(emptied);
  EXPECT_EQ(emptied->account_id, "DU111");

  ASSERT_TRUE(started->session.handle->switch_account("DU222"));
  std::optional<broker::event::Positions> switched;
  while ((switched = next_of<broker::event::Positions>(events)) && switched->account_id != "DU222") {
  }
  ASSERT_TRUE(switched);
  ASSERT_EQ(switched->positions.size(), 1u);
  EXPECT_EQ(switched->positions[0].symbol, "MSFT");

  // A failed read sends nothing, so the consumer keeps the last list that was read whole;
  // the next good read sends the list again.
  const auto requests_so_far = [&] {
    std::lock_guard lock(fake.script->mutex);
    return fake.script->positions_requests;
  };
  {
    std::lock_guard lock(fake.script->mutex);
    fake.script->positions.refuse = tws::TwsError{tws::TwsError::Cause::closed, "connection closed"};
  }
  while (try_next_of<broker::event::Positions>(events)) {  // sent before the refusal
  }
  const int refused_from = requests_so_far();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (requests_so_far() < refused_from + 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  {
    std::lock_guard lock(fake.script->mutex);
    fake.script->positions.refuse.reset();
  }
  auto after_failures = next_of<broker::event::Positions>(events);
  ASSERT_TRUE(after_failures);
  ASSERT_EQ(after_failures->positions.size(), 1u);
  EXPECT_EQ(after_failures->positions[0].symbol, "MSFT");
  started->session.handle->disconnect();
  EXPECT_TRUE(closes(events));
}

std::vector<std::pair<std::string, std::string>> ids_and_statuses(const broker::event::Orders& event) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& order : event.orders) out.emplace_back(*order.orderId, *order.status);
  return out;
}

TEST(IbkrStreamer, OrderStreamSendsTheCurrentAccountsWholeOrderTable) {
  using Shown = std::vector<std::pair<std::string, std::string>>;
  FakeOpener fake;
  fake.script->managed_accounts = {"DU111", "DU222"};
  fake.script->open_orders.items = {
      open_order(1, "MSFT", "SELL", 5),
      order_status(1, "Submitted", 0, 5),
      open_order(2, "IBM", "BUY", 2, "LMT", 10.0, "DAY", "DU222"),
  };
  auto started = start_session(fake, 1h);
  ASSERT_TRUE(started);
  auto& events = started->stream.events;
  auto& sink = *fake.script->order_updates;

  // A status before its open order sends nothing; the open order then carries it, beside the
  // orders the snapshot read.
  sink.push(order_status(5, "PreSubmitted", 0, 10, 0));
  sink.push(tws::Execution{});
  sink.push(tws::CommissionReport{});
  sink.push(tws::Notice{5, 399, "warning", ""});
  sink.push(open_order(5, "AAPL", "BUY", 10, "LMT", 150.0, "DAY", "DU111", "Submitted"));
  auto orders = next_of<broker::event::Orders>(events);
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->account_id, "DU111");
  EXPECT_EQ(ids_and_statuses(*orders), (Shown{{"1", "WORKING"}, {"5", "PENDING"}}));
  EXPECT_EQ(orders->orders[1].remainingQuantity, 10.0);

  // A change to another account's order sends nothing: the next event is the fill's.
  sink.push(order_status(2, "Cancelled"));
  sink.push(order_status(5, "Filled", 10, 0, 149.9));
  orders = next_of<broker::event::Orders>(events);
  ASSERT_TRUE(orders);
  EXPECT_EQ(ids_and_statuses(*orders), (Shown{{"1", "WORKING"}, {"5", "FILLED"}}));
  EXPECT_EQ(orders->orders[1].averagePrice, 149.9);
  EXPECT_EQ(orders->orders[1].limitPrice, 150.0);

  // An open order after a status for it keeps that status; a cancelled order stays listed.
  sink.push(open_order(5, "AAPL", "BUY", 10, "LMT", 151.0, "DAY", "DU111", "Submitted"));
  orders = next_of<broker::event::Orders>(events);
  ASSERT_TRUE(orders);
  EXPECT_EQ(ids_and_statuses(*orders), (Shown{{"1", "WORKING"}, {"5", "FILLED"}}));
  EXPECT_EQ(orders->orders[1].limitPrice, 151.0);
  sink.push(order_status(1, "Cancelled", 0, 5));
  orders = next_of<broker::event::Orders>(events);
  ASSERT_TRUE(orders);
  EXPECT_EQ(ids_and_statuses(*orders), (Shown{{"1", "CANCELLED"}, {"5", "FILLED"}}));

  // After a switch, events carry the new account's orders only.
  ASSERT_TRUE(started->session.handle->switch_account("DU222"));
  sink.push(order_status(2, "Submitted", 0, 2));
  orders = next_of<broker::event::Orders>(events);
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->account_id, "DU222");
  EXPECT_EQ(ids_and_statuses(*orders), (Shown{{"2", "WORKING"}}));

  started->session.handle->disconnect();
  EXPECT_TRUE(closes(events));
}

// The P&L subscription follows the current account: a switch cancels the old account's
// request before asking for the new one, and each update carries a fresh summary of its own
// account.
TEST(IbkrStreamer, PnlFollowsTheCurrentAccountWithAFreshSummary) {
  FakeOpener fake;
  fake.script->managed_accounts = {"DU111", "DU222"};
  fake.script->summary.items = {
      summary_row("DU111", "NetLiquidation", "1000"),
      summary_row("DU111", "AvailableFunds", "800"),
      summary_row("DU111", "UnrealizedPnL", "77", "BASE"),
      summary_row("DU111", "RealizedPnL", "66", "BASE"),
  };
  auto started = start_session(fake, 1h);
  ASSERT_TRUE(started);
  auto& events = started->stream.events;
  const auto asked = [&] {
    std::lock_guard lock(fake.script->mutex);
    return std::pair{fake.script->pnl_requests, fake.script->pnl_cancels};
  };
  using Asked = std::pair<std::vector<std::string>, std::vector<std::string>>;

  auto first = *fake.script->pnl;
  first.push(tws::PnL{12.5, std::nullopt, std::nullopt});
  auto metrics = next_of<broker::event::AccountMetrics>(events);
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU111");
  records::AccountMetrics expected;
  expected.netLiquidation = 1000.0;
  expected.availableFunds = 800.0;
  expected.dayClosedPl = 0.0;
  expected.dayNetPl = 12.5;
  EXPECT_EQ(metrics->metrics, expected);

  ASSERT_TRUE(started->session.handle->switch_account("DU222"));
  EXPECT_EQ(asked(), (Asked{{"DU111", "DU222"}, {"DU111"}}));
  // The old account's figures have nowhere to go any more.
  EXPECT_FALSE(first.push(tws::PnL{99, std::nullopt, std::nullopt}));
  // The same account again asks for nothing.
  ASSERT_TRUE(started->session.handle->switch_account("DU222"));
  EXPECT_EQ(asked(), (Asked{{"DU111", "DU222"}, {"DU111"}}));

  fake.script->pnl->push(tws::PnL{-3, 4.0, -7.0});
  metrics = next_of<broker::event::AccountMetrics>(events);
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "DU222");
  expected = {};
  expected.openPl = 4.0;
  expected.dayClosedPl = -7.0;
  expected.dayNetPl = -3.0;
  EXPECT_EQ(metrics->metrics, expected);
  EXPECT_EQ(try_next_of<broker::event::AccountMetrics>(events), std::nullopt);

  started->session.handle->disconnect();
  EXPECT_EQ(asked(), (Asked{{"DU111", "DU222"}, {"DU111", "DU222"}}));
  EXPECT_TRUE(closes(events));
}

// The positions subscription's list reaches the consumer without the poll; each position of
// the current account has its P&L followed, a switch moves them all to the new account's
// positions at once, and a position that closes and the release cancel theirs.
TEST(IbkrStreamer, SubscribedPositionsAndTheirPnlFollowTheCurrentAccount) {
  FakeOpener fake;
  fake.script->managed_accounts = {"DU111", "DU222"};
  auto started = start_session(fake, 1h);
  ASSERT_TRUE(started);
  auto& events = started->stream.events;
  using Kind = tws::PositionUpdate::Kind;
  const auto push = [&](Kind kind, tws::PositionRow row) {
    std::optional<tws::StreamSink<tws::PositionUpdate>> sink;
    for (auto waited = 0ms; !sink && waited < kPatience; waited += 5ms) {
      {
        std::lock_guard lock(fake.script->mutex);
        sink = fake.script->position_updates;
      }
      if (!sink) std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(sink);
    sink->push({kind, std::move(row)});
  };
  using Asked = std::pair<std::vector<std::pair<std::string, std::int32_t>>, std::vector<std::string>>;
  const auto asked = [&] {
    std::lock_guard lock(fake.script->mutex);
    return Asked{fake.script->pnl_single_requests, fake.script->pnl_single_cancels};
  };

  push(Kind::listed, position_row("DU111", 756, "AAPL", 10, 150));
  push(Kind::listed, position_row("DU111", 757, "MSFT", 0, 0));
  push(Kind::listed, position_row("DU222", 758, "SPY", 3, 500));
  push(Kind::list_end, {});
  auto positions = next_of<broker::event::Positions>(events);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->account_id, "DU111");
  ASSERT_EQ(positions->positions.size(), 1u);
  EXPECT_EQ(positions->positions[0].symbol, "AAPL");
  EXPECT_EQ(asked(), (Asked{{{"DU111", 756}}, {}}));

  fake.script->pnl_single.at(756).push(tws::PositionPnL{10, 25.0, 30.0, std::nullopt, 1550.0});
  auto figures = next_of<broker::event::PositionPnl>(events);
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->account_id, "DU111");
  EXPECT_EQ(figures->position_code, "AAPL");
  EXPECT_EQ(figures->instrument_id, "756");
  EXPECT_EQ(figures->daily, 25.0);
  EXPECT_EQ(figures->realized, std::nullopt);

  push(Kind::changed, position_row("DU111", 757, "MSFT", 4, 400));
  positions = next_of<broker::event::Positions>(events);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->positions.size(), 2u);
  push(Kind::changed, position_row("DU111", 756, "AAPL", 0, 0));
  positions = next_of<broker::event::Positions>(events);
  ASSERT_TRUE(positions);
  EXPECT_EQ(asked(), (Asked{{{"DU111", 756}, {"DU111", 757}}, {"DU111:756"}}));

  ASSERT_TRUE(started->session.handle->switch_account("DU222"));
  positions = next_of<broker::event::Positions>(events);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->account_id, "DU222");
  EXPECT_EQ(asked(), (Asked{{{"DU111", 756}, {"DU111", 757}, {"DU222", 758}}, {"DU111:756", "DU111:757"}}));

  started->session.handle->disconnect();
  EXPECT_EQ(asked().second, (std::vector<std::string>{"DU111:756", "DU111:757", "DU222:758"}));
  EXPECT_TRUE(closes(events));
}

TEST(IbkrStreamer, DisconnectEndsEveryThreadAndClosesTheChannel) {
  auto started = start_session(FakeOpener{}, 1h);
  ASSERT_TRUE(started);
  auto& handle = *started->session.handle;
  CaptureStderr();
  handle.disconnect();
  const bool closed = closes(started->stream.events);
  handle.disconnect();
  const std::string lines = GetCapturedStderr();
  ASSERT_TRUE(closed);
  // The threads' exit lines may come in any order, also before the client's release is told.
  EXPECT_EQ(lines.find("[ibkr] disconnect: setting shutdown flag\n"), 0u) << lines;
  for (const char* exit_line :
       {"[ibkr] disconnect: client dropped, subscriptions will unblock\n",
        "[ibkr] position polling thread exited\n", "[ibkr] order stream thread exited\n",
        "[ibkr] P&L stream thread exited\n"}) {
    EXPECT_NE(lines.find(exit_line), std::string::npos) << exit_line;
  }
  const std::string second =
      "[ibkr] disconnect: setting shutdown flag\n[ibkr] disconnect: client already gone\n";
  ASSERT_GE(lines.size(), second.size());
  EXPECT_EQ(lines.substr(lines.size() - second.size()), second);
  EXPECT_TRUE(started->fake.last_client_released());
  started->stream.thread.join();
}

// TWS closing the connection ends all three threads without a disconnect, so a consumer
// learns that the broker is gone from the channel closing.
TEST(IbkrStreamer, ALostConnectionEndsEveryThreadAndClosesTheChannel) {
  FakeOpener fake;
  fake.script->positions.items = {position_row("DU111", 756, "AAPL", 10, 150)};
  auto timing = fast_timing();
  timing.poll_period = 1h;
  timing.poll_slice = 100ms;
  timing.order_idle = 100ms;
  auto session = connect(ibkr_config(), fake.opener(), timing);
  ASSERT_TRUE(session);
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);
  CaptureStderr();
  fake.script->lose_connection();
  const auto lost_at = std::chrono::steady_clock::now();
  const bool closed = closes(stream->events);
  const auto took = std::chrono::steady_clock::now() - lost_at;
  const std::string lines = GetCapturedStderr();
  ASSERT_TRUE(closed);
  EXPECT_LT(took, 2s);
  for (const char* exit_line : {"[ibkr] position polling thread exited\n",
                                "[ibkr] order stream thread exited\n",
                                "[ibkr] P&L stream thread exited\n"}) {
    EXPECT_NE(lines.find(exit_line), std::string::npos) << exit_line;
  }
  stream->thread.join();
}

TEST(IbkrStreamer, DroppingTheReceiverEndsEveryThread) {
  auto started = start_session(FakeOpener{}, 40ms);
  ASSERT_TRUE(started);
  auto pnl = *started->fake.script->pnl;
  started->stream.events = Receiver<BrokerEvent>(nullptr);  // let go of the receiver
  pnl.push(tws::PnL{1, std::nullopt, std::nullopt});       // the P&L thread's next send fails
  started->stream.thread.join();                            // the poller's next send fails
  // The other two threads hold the handle until they end.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (started->session.handle.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(started->session.handle.use_count(), 1);
}

}  // namespace
}  // namespace vellix_core::ibkr
