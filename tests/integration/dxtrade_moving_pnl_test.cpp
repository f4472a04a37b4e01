// The day's P&L as the core reads it from dxtrade-sim's push: the metrics follow a fill and
// the quote script, so a loss limit can be reached from the wire.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "integration/sim_fixture.hpp"

namespace {

using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
namespace types = vellix_core::types;

TEST(DxtradeMovingPnl, TheMetricsFollowAFillAndTheFallingQuote) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  // Only AAPL is priced, so only the AAPL long (100 at 178.50) moves: bought one more at the
  // 181.26 ask, then marked down from 181.25 to 171.25.
  auto sim = run.start_sim(R"({"movingPnl": true, "push": {"quoteIntervalMs": 100}, "quotes": [
      {"symbol": "AAPL", "bid": 181.24, "ask": 181.26, "path": [[181.24, 181.26], [181.24, 181.26], [171.24, 171.26]]}]})");
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  types::OrderTicket buy;
  buy.symbol = "AAPL";
  buy.side = types::OrderSide::Buy;
  buy.type = types::OrderType::Market;
  buy.quantity = 1;
  buy.instrument_id = "1001";
  auto placed = session->handle->place_ticket(buy);
  ASSERT_TRUE(placed) << placed.error().display();

  const auto near = [](const std::optional<double>& figure, double wanted) {
    return figure && std::fabs(*figure - wanted) < 0.001;
  };
  // 101 × 171.25 − (17850 + 181.26) = −735.01 open, against 275.00 at the start.
  auto fallen = await_event<event::AccountMetrics>(stream->events, [&](const event::AccountMetrics& e) {
    return e.account_id == "9120001" && near(e.metrics.dayNetPl, -302.26);
  });
  ASSERT_TRUE(fallen) << "no ACCOUNT_METRICS with the day's net P&L at -302.26";
  EXPECT_TRUE(near(fallen->metrics.dayOpenPl, -514.66));
  EXPECT_TRUE(near(fallen->metrics.dayClosedPl, 212.4));
}

}  // namespace
