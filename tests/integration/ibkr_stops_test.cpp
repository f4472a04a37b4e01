// IBKR stops end to end: a STP and a bracket placed through the core against the real
// tws-sim process, its price path crossing them, and what the order stream and the positions
// read show afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "broker/broker.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "integration/ibkr_fixture.hpp"

namespace {

using vellix_test::IbkrRun;
using vellix_test::ibkr_client;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
namespace types = vellix_core::types;

// tws-sim's paths run on its own clock from its start: `rest` at the symbol's price for four
// seconds (the time the test has to connect and place), then `crossed`, held.
std::string resting_then(const std::string& symbol, double rest, double crossed) {
  std::string prices;
  for (int i = 0; i < 200; ++i) prices += fmt::format("{},", rest);
  return fmt::format(R"({{"marketData": {{"tickIntervalMs": 20, "paths": {{"{}": [{}{}]}}}}}})", symbol, prices,
                     crossed);
}

std::optional<event::Orders> await_orders(vellix_core::Receiver<broker::BrokerEvent>& events,
                                          const std::function<bool(const event::Orders&)>& wanted) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  broker::BrokerEvent ev;
  while (events.recv_until(deadline, ev) == vellix_core::RecvStatus::Ok) {
    if (const auto* e = std::get_if<event::Orders>(&ev); e != nullptr && wanted(*e)) return *e;
  }
  return std::nullopt;
}

const types::Order* find_order(const event::Orders& e, const std::string& id) {
  for (const auto& o : e.orders) {
    if (o.orderId == id) return &o;
  }
  return nullptr;
}

std::optional<types::Position> position_of(const std::vector<types::Position>& positions, const std::string& symbol) {
  for (const auto& p : positions) {
    if (p.symbol == symbol) return p;
  }
  return std::nullopt;
}

TEST(IbkrStops, AStopRestsUntilThePathCrossesItThenFillsAndThePositionIsGone) {
  IbkrRun run;
  auto sim = run.start_sim(resting_then("AAPL", 189.5, 184.0));
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, ibkr_client(91)));
  ASSERT_TRUE(config) << config.error().display();
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  auto before = handle->get_positions();
  ASSERT_TRUE(before) << before.error().display();
  ASSERT_EQ(position_of(*before, "AAPL").value_or(types::Position{}).quantity, 100.0);

  types::OrderTicket stop;
  stop.symbol = "AAPL";
  stop.side = types::OrderSide::Sell;
  stop.type = types::OrderType::Stop;
  stop.quantity = 100;
  stop.stop_price = 185.0;
  auto placed = handle->place_ticket(stop);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_EQ(placed->order_ids.size(), 1u);
  const std::string id = placed->order_ids[0];
  const auto sent = sim->await_messages("PLACE_ORDER", 1);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_GT(sent[0].size(), 19u);
  // orderId, the 14 contract fields, action, quantity, type, lmt, aux.
  EXPECT_EQ(std::vector<std::string>(sent[0].begin() + 15, sent[0].begin() + 20),
            (std::vector<std::string>{"SELL", "100", "STP", "", "185"}));

  auto working = await_orders(stream->events, [&](const event::Orders& e) {
    const auto* o = find_order(e, id);
    return o != nullptr && o->status == "WORKING";
  });
  ASSERT_TRUE(working) << "the stop was not working before the path crossed it";
  auto filled = await_orders(stream->events, [&](const event::Orders& e) {
    const auto* o = find_order(e, id);
    return o != nullptr && o->status == "FILLED";
  });
  ASSERT_TRUE(filled) << "the stop did not fill";
  EXPECT_EQ(find_order(*filled, id)->averagePrice, 183.99);  // the bid that reached the stop

  auto after = handle->get_positions();
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_EQ(position_of(*after, "AAPL"), std::nullopt);
  EXPECT_TRUE(position_of(*after, "MSFT"));
  handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

TEST(IbkrStops, ABracketsStopLossFillsItsTakeProfitIsCancelledAndThePositionIsGone) {
  IbkrRun run;
  auto sim = run.start_sim(resting_then("AMD", 162.75, 159.0));
  ASSERT_TRUE(sim->running());
  auto config = vellix_core::config::Config::load(run.write_config(*sim, ibkr_client(92)));
  ASSERT_TRUE(config) << config.error().display();
  auto session = vellix_core::connect(*config);
  ASSERT_TRUE(session) << session.error().display();
  auto handle = session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();

  types::OrderTicket bracket;
  bracket.symbol = "AMD";
  bracket.side = types::OrderSide::Buy;
  bracket.type = types::OrderType::Market;
  bracket.quantity = 10;
  bracket.take_profit = 170.0;
  bracket.stop_loss = 160.0;
  auto placed = handle->place_ticket(bracket);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_EQ(placed->order_ids.size(), 3u);  // entry, take profit, stop loss
  const std::string entry = placed->order_ids[0];
  const std::string take_profit = placed->order_ids[1];
  const std::string stop_loss = placed->order_ids[2];

  auto opened = handle->get_positions();
  ASSERT_TRUE(opened) << opened.error().display();
  EXPECT_EQ(position_of(*opened, "AMD").value_or(types::Position{}).quantity, 10.0);
  auto done = await_orders(stream->events, [&](const event::Orders& e) {
    const auto* o = find_order(e, stop_loss);
    return o != nullptr && o->status == "FILLED";
  });
  ASSERT_TRUE(done) << "the stop loss did not fill";
  EXPECT_EQ(find_order(*done, stop_loss)->averagePrice, 158.99);
  EXPECT_EQ(find_order(*done, stop_loss)->parentId, entry);
  const auto* sibling = find_order(*done, take_profit);
  if (sibling == nullptr || sibling->status != "CANCELLED") {
    auto cancelled = await_orders(stream->events, [&](const event::Orders& e) {
      const auto* o = find_order(e, take_profit);
      return o != nullptr && o->status == "CANCELLED";
    });
    EXPECT_TRUE(cancelled) << "the take profit was not cancelled";
  }

  auto after = handle->get_positions();
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_EQ(position_of(*after, "AMD"), std::nullopt);
  handle->disconnect();
  EXPECT_EQ(sim->violations(), std::vector<std::string>{});
}

}  // namespace
