// The quote feed's own decisions, on a scripted TWS: a "not subscribed" that comes after TWS's
// first word still falls back to delayed data, once; closing cancels and refuses what comes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <chrono>

#include "ibkr/quote_feed.hpp"
#include "unit/core/ibkr/fake_tws.hpp"

namespace vellix_core::ibkr {
namespace {

using namespace vellix_test;
using MarketDataAnswer = Answer<tws::MarketDataItem>;

std::optional<types::PriceQuote> next_quote(Receiver<broker::BrokerEvent>& events) {
  broker::BrokerEvent ev;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (events.recv_until(deadline, ev) == RecvStatus::Ok) {
    if (auto* update = std::get_if<broker::event::PriceUpdate>(&ev)) return update->quote;
  }
  return std::nullopt;
}

TEST(QuoteFeed, ALateNotSubscribedFallsBackToDelayedDataOnce) {
  auto script = std::make_shared<TwsScript>();
  // Live first: TWS names the type, then refuses. Delayed next: it refuses once more, which
  // is final. A third request would be a loop.
  MarketDataAnswer live;
  live.items = {tws::MarketDataTypeChange{1}};
  live.end = MarketDataAnswer::End::Fail;
  live.failure = tws::TwsError::from_tws(354, "Requested market data is not subscribed.");
  MarketDataAnswer delayed;
  delayed.items = {tws::MarketDataTypeChange{3}, tws::PriceTick{66, 10.25, 1, 0}, tws::PriceTick{1, std::nullopt, 0, 0},
                   tws::StringTick{88, "1710511200"}};
  delayed.end = MarketDataAnswer::End::Fail;
  delayed.failure = tws::TwsError::from_tws(10089, "Requested market data requires additional subscription for API.");
  script->market_data_answers = {live, delayed};
  std::shared_ptr<tws::TwsApi> client = std::make_shared<FakeTws>(script);
  auto feed = std::make_shared<QuoteFeed>(client, fast_timing());

  ASSERT_TRUE(feed->subscribe({"AAPL"}));
  auto [tx, rx] = make_channel<broker::BrokerEvent>();
  testing::internal::CaptureStderr();
  feed->attach(tx);
  types::PriceQuote bid;
  bid.symbol = "AAPL";
  bid.bid = 10.25;
  bid.delayed = true;
  EXPECT_EQ(next_quote(rx), bid);
  types::PriceQuote time;
  time.symbol = "AAPL";
  time.time = 1710511200000;
  time.delayed = true;
  EXPECT_EQ(next_quote(rx), time);  // the -1 bid in between was no quote
  // The refusal follows the last tick on the quote's own thread; closing first would drop its
  // line, so give that thread a moment to reach it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  feed->close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ibkr] quotes for AAPL ended: Requested market data requires additional subscription for API. (code "
            "10089)\n");
  std::lock_guard lock(script->mutex);
  EXPECT_EQ(script->market_data.size(), 2u);
  EXPECT_EQ(script->market_data_types, std::vector<std::int32_t>{3});
  EXPECT_EQ(script->market_data[1].symbol, "AAPL");
  EXPECT_EQ(script->market_data[1].exchange, "SMART");
  EXPECT_EQ(script->market_data[1].currency, "USD");
}

TEST(QuoteFeed, ClosingCancelsEveryRequestAndRefusesNewOnes) {
  auto script = std::make_shared<TwsScript>();
  std::shared_ptr<tws::TwsApi> client = std::make_shared<FakeTws>(script);
  auto feed = std::make_shared<QuoteFeed>(client, fast_timing());
  ASSERT_TRUE(feed->subscribe({"AAPL", "MSFT", "AAPL"}));
  auto channel = make_channel<broker::BrokerEvent>();
  Receiver<broker::BrokerEvent> rx = std::move(channel.second);
  feed->attach(channel.first);
  feed->close();
  { const auto ours = std::move(channel.first); }
  // Every sender the feed held is gone once its readers saw their requests cancelled.
  broker::BrokerEvent ev;
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + std::chrono::seconds(5), ev), RecvStatus::Closed);
  EXPECT_EQ(feed->subscribe({"IBM"}).error().display(), "config error: IBKR client disconnected");
  std::lock_guard lock(script->mutex);
  EXPECT_EQ(script->market_data.size(), 2u);
}

}  // namespace
}  // namespace vellix_core::ibkr
