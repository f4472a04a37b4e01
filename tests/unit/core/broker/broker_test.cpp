#include <gtest/gtest.h>

#include "broker/broker.hpp"

namespace vellix_core::broker {
namespace {

// A handle that provides only what every adapter must, to observe the interface's defaults.
class MinimalHandle : public BrokerHandle {
 public:
  Result<std::string> place_order(const std::string&, const std::string&, double,
                                  const std::string&, std::optional<double>, const std::string&,
                                  const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    return std::string("ok");
  }
  Result<std::string> cancel_order(const std::string&, const std::string&) override {
    return std::string("ok");
  }
  Result<std::string> close_position(const std::string&, const std::string&) override {
    return std::string("ok");
  }
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<types::SymbolSuggest>{};
  }
  Result<types::Instrument> get_instrument_info(const std::string&) override {
    return types::Instrument{};
  }
  Result<void> switch_account(const std::string&) override { return ok(); }
  std::string broker_name() const override { return "test"; }
};

TEST(BrokerHandleDefaults, QuietSuccessesAndUnsupportedShortLocates) {
  MinimalHandle h;
  EXPECT_TRUE(h.subscribe_quotes({"AAPL"}));
  EXPECT_TRUE(h.request_order_history(0, 1));
  auto positions = h.get_positions();
  ASSERT_TRUE(positions);
  EXPECT_TRUE(positions->empty());
  auto orders = h.get_orders();
  ASSERT_TRUE(orders);
  EXPECT_TRUE(orders->empty());
  h.disconnect();

  const Result<void> refused[] = {h.request_short_locate("AAPL", 100), h.accept_short_locate("L1"),
                                  h.decline_short_locate("L1")};
  for (const auto& r : refused) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Http);
    EXPECT_EQ(r.error().display(), "HTTP error: Short locate not supported");
  }

  // A broker without a history says so: the screen's chart then starts from live quotes.
  auto bars = h.today_bars("AAPL");
  ASSERT_FALSE(bars);
  EXPECT_EQ(bars.error().cause(), Error::Cause::unsupported);
}

TEST(BrokerEvent, CaseNumbersFollowDeclarationOrder) {
  EXPECT_EQ(BrokerEvent(event::Accounts{}).index(), 0u);
  EXPECT_EQ(BrokerEvent(event::Orders{}).index(), 3u);
  EXPECT_EQ(BrokerEvent(event::Positions{}).index(), 4u);
  EXPECT_EQ(BrokerEvent(event::PriceUpdate{}).index(), 6u);
  EXPECT_EQ(BrokerEvent(event::DefaultRoutes{}).index(), 9u);
  EXPECT_EQ(BrokerEvent(event::Heartbeat{}).index(), 10u);
  EXPECT_EQ(BrokerEvent(event::ConnectionHealth{}).index(), 11u);
  EXPECT_EQ(BrokerEvent(event::PositionPnl{}).index(), 12u);
  // A supervised session's events come after the broker's own.
  EXPECT_EQ(BrokerEvent(event::Reconnecting{}).index(), 13u);
  EXPECT_EQ(BrokerEvent(event::Reconciled{}).index(), 14u);
  EXPECT_EQ(BrokerEvent(event::ReconnectStopped{}).index(), 15u);
  EXPECT_EQ(std::variant_size_v<BrokerEvent>, 16u);
}

// A streamer whose thread sends two events and ends: the receiver then sees the channel closed.
class TwoEventStreamer : public BrokerStreamer {
 public:
  Result<EventStream> start_streaming() && override {
    auto [tx, rx] = make_channel<BrokerEvent>();
    std::thread t([tx = std::move(tx)] {
      (void)tx.send(event::Heartbeat{});
      (void)tx.send(event::AccountSwitched{"A1"});
    });
    return EventStream{std::move(rx), ThreadHandle(std::move(t))};
  }
};

TEST(BrokerStreamer, StartConsumesTheStreamerAndTheChannelClosesWhenItsThreadEnds) {
  auto stream = start(std::make_unique<TwoEventStreamer>());
  ASSERT_TRUE(stream);
  BrokerEvent ev;
  ASSERT_EQ(stream->events.recv(ev), RecvStatus::Ok);
  EXPECT_EQ(ev.index(), 10u);
  ASSERT_EQ(stream->events.recv(ev), RecvStatus::Ok);
  EXPECT_EQ(std::get<event::AccountSwitched>(ev).account_id, "A1");
  EXPECT_EQ(stream->events.recv(ev), RecvStatus::Closed);
  stream->thread.join();
}

TEST(ThreadHandle, DroppingAnUnjoinedThreadDoesNotTerminate) {
  std::atomic<bool> done{false};
  {
    ThreadHandle h(std::thread([&done] { done = true; }));
  }
  while (!done) std::this_thread::yield();
  SUCCEED();
}

}  // namespace
}  // namespace vellix_core::broker
