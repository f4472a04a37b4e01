// DXtrade stops end to end: a STOP and a bracket placed through the core against the real
// dxtrade-sim process, its scripted quote path crossing them, and the fills and closes that
// reach the library through the push channel.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "integration/sim_fixture.hpp"

namespace {

using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
namespace types = vellix_core::types;

// AMD rests at 152.30/152.33, rises through 153 and then falls through 150.50.
constexpr const char* kCrossingPath = R"({"push": {"quoteIntervalMs": 50}, "quotes": [
    {"symbol": "AMD", "bid": 152.3, "ask": 152.33,
     "path": [[152.3, 152.33], [153.0, 153.03], [153.1, 153.13], [150.2, 150.23]]}]})";

types::OrderTicket amd_buy_stop() {
  types::OrderTicket t;
  t.symbol = "AMD";
  t.side = types::OrderSide::Buy;
  t.type = types::OrderType::Stop;
  t.quantity = 5;
  t.stop_price = 153.0;
  t.instrument_id = "1005";
  return t;
}

std::optional<types::Position> amd_position(const event::Positions& e) {
  for (const auto& p : e.positions) {
    if (p.symbol == "AMD") return p;
  }
  return std::nullopt;
}

bool filled(const event::Orders& e, const std::string& chain) {
  for (const auto& o : e.orders) {
    if (o.orderChainId == chain) return o.status == "COMPLETED";
  }
  return false;
}

TEST(DxtradeStops, AStopRestsUntilThePathCrossesItThenFillsAndOpensThePosition) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kCrossingPath);
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  auto placed = handle.place_ticket(amd_buy_stop());
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_EQ(placed->order_ids.size(), 1u);
  const std::string chain = placed->order_ids[0];
  const auto orders = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_NE(orders[0].body.find(R"("orderType":"STOP","quantity":5,)"), std::string::npos) << orders[0].body;
  EXPECT_NE(orders[0].body.find(R"("stopPrice":153.0,)"), std::string::npos) << orders[0].body;

  auto fill = await_event<event::Orders>(stream->events, [&](const event::Orders& e) { return filled(e, chain); },
                                         std::chrono::seconds(5));
  ASSERT_TRUE(fill) << "the stop did not fill";
  for (const auto& o : fill->orders) {
    if (o.orderChainId != chain) continue;
    EXPECT_EQ(o.averagePrice, 153.03);  // the ask that reached the stop
  }
  auto opened = await_event<event::Positions>(stream->events, [](const event::Positions& e) {
    return amd_position(e).has_value();
  });
  ASSERT_TRUE(opened);
  EXPECT_EQ(amd_position(*opened)->quantity, 5.0);
}

TEST(DxtradeStops, ABracketsStopLossClosesThePositionItsEntryOpened) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(kCrossingPath);
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  types::OrderTicket bracket = amd_buy_stop();
  bracket.stop_loss = 150.5;
  bracket.take_profit = 160.0;
  auto placed = handle.place_ticket(bracket);
  ASSERT_TRUE(placed) << placed.error().display();
  const auto orders = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_NE(orders[0].body.find(
                R"("stopLoss":{"fixedPrice":150.5,"orderType":"STOP","priceFixed":true,"quantityForProtection":5,"removed":false},)"),
            std::string::npos)
      << orders[0].body;

  std::vector<broker::BrokerEvent> seen;
  auto opened = await_event<event::Positions>(
      stream->events, [](const event::Positions& e) { return amd_position(e).has_value(); },
      std::chrono::seconds(5), &seen);
  ASSERT_TRUE(opened) << "the entry did not fill";
  EXPECT_EQ(amd_position(*opened)->quantity, 5.0);
  auto closed = await_event<event::Positions>(
      stream->events, [](const event::Positions& e) { return !amd_position(e).has_value(); },
      std::chrono::seconds(5), &seen);
  ASSERT_TRUE(closed) << "the stop loss did not close the position";
  // The closing order: a filled MARKET sell of the 5 shares, CLOSING, at the bid that hit it.
  bool closing_seen = false;
  for (const auto& ev : seen) {
    const auto* e = std::get_if<event::Orders>(&ev);
    if (e == nullptr) continue;
    for (const auto& o : e->orders) {
      if (o.type != "MARKET" || o.quantity != -5.0 || o.status != "COMPLETED") continue;
      closing_seen = true;
      EXPECT_EQ(o.averagePrice, 150.2);
    }
  }
  EXPECT_TRUE(closing_seen);
}

}  // namespace
