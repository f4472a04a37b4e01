// Moving a working order by keys: the presses coalesce so that one change per order is out and
// the next carries the sum since; a move never makes an order fill or trigger at once; prices
// move in whole ticks (both of a stop limit, a trail's amount), quantities never to or below
// what has filled; SAFE sends nothing; DXtrade's replacement inherits the waiting presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"
#include "trading/move_queue.hpp"
#include "trading/order_move.hpp"
#include "trading/order_mover.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using vellix_core::types::OrderSide;
using vellix_core::types::OrderType;

// Each step of a script: a press (ticks), or the broker's answer, and what goes out then.
struct QueueStep {
  enum Kind { press, changed, replaced, arrived, failed } kind;
  long ticks = 0;
  std::optional<long> sends;  // ticks sent now (none: nothing goes out)
  long dropped = 0;           // failed: the ticks dropped
};

TEST(MoveQueue, OneChangeOutPerOrderAndTheNextCarriesTheSumSince) {
  const struct {
    const char* name;
    std::vector<QueueStep> steps;
  } cases[] = {
      {"five fast presses: the first alone, then four as one",
       {{QueueStep::press, 1, 1}, {QueueStep::press, 1, {}}, {QueueStep::press, 1, {}},
        {QueueStep::press, 1, {}}, {QueueStep::press, 1, {}}, {QueueStep::changed, 0, 4},
        {QueueStep::changed, 0, {}}, {QueueStep::press, 1, 1}}},
      {"presses that cancel out send nothing more",
       {{QueueStep::press, 1, 1}, {QueueStep::press, 1, {}}, {QueueStep::press, -1, {}},
        {QueueStep::changed, 0, {}}, {QueueStep::press, -10, -10}}},
      {"a failure drops what waited",
       {{QueueStep::press, 10, 10}, {QueueStep::press, 1, {}}, {QueueStep::press, 1, {}},
        {QueueStep::failed, 0, {}, 2}, {QueueStep::press, 1, 1}}},
      {"a replacement holds the presses until it is seen, under its new id",
       {{QueueStep::press, 1, 1}, {QueueStep::press, 1, {}}, {QueueStep::replaced, 0, {}},
        {QueueStep::press, 1, {}}, {QueueStep::arrived, 0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveQueue queue;
    std::string key = "12";
    for (const QueueStep& step : c.steps) {
      std::optional<MoveStep> out;
      switch (step.kind) {
        case QueueStep::press: out = queue.press(key, MoveStep{step.ticks, 0}); break;
        case QueueStep::changed: out = queue.changed(key); break;
        case QueueStep::replaced:
          queue.replaced(key);
          EXPECT_TRUE(queue.awaiting_replacement(key));
          break;
        case QueueStep::arrived:
          out = queue.arrived(key, "13");
          EXPECT_FALSE(queue.in_flight("12"));
          key = "13";
          break;
        case QueueStep::failed:
          EXPECT_EQ(queue.failed(key), (MoveStep{step.dropped, 0}));
          EXPECT_FALSE(queue.in_flight(key));
          break;
      }
      EXPECT_EQ(out.has_value(), step.sends.has_value());
      if (out && step.sends) {
        EXPECT_EQ(out->ticks, *step.sends);
      }
    }
  }
}

TEST(MoveQueue, OrdersCoalesceApart) {
  MoveQueue queue;
  EXPECT_TRUE(queue.press("1", MoveStep{1, 0}));
  EXPECT_TRUE(queue.press("2", MoveStep{0, 1}));
  EXPECT_FALSE(queue.press("1", MoveStep{1, 0}));
  EXPECT_EQ(queue.changed("2"), std::nullopt);
  EXPECT_EQ(queue.changed("1"), (MoveStep{1, 0}));
}

MoveLevels levels(OrderSide side, OrderType type, std::optional<double> limit,
                  std::optional<double> stop) {
  MoveLevels l;
  l.side = side;
  l.type = type;
  l.limit = limit;
  l.stop = stop;
  l.quantity = 100;
  return l;
}

TEST(MarketableMove, RefusedWhenTheOrderWouldFillOrTriggerAtOnce) {
  const auto market = quote("AAPL", 181.00, 181.05, 181.02);
  const struct {
    MoveLevels moved;
    bool refused;
  } cases[] = {
      {levels(OrderSide::Buy, OrderType::Limit, 181.04, {}), false},
      {levels(OrderSide::Buy, OrderType::Limit, 181.05, {}), true},  // at the ask
      {levels(OrderSide::Buy, OrderType::Limit, 181.10, {}), true},
      {levels(OrderSide::Sell, OrderType::Limit, 181.01, {}), false},
      {levels(OrderSide::Sell, OrderType::Limit, 181.00, {}), true},  // at the bid
      {levels(OrderSide::Sell, OrderType::Stop, {}, 180.99), false},
      {levels(OrderSide::Sell, OrderType::Stop, {}, 181.00), true},  // at the bid
      {levels(OrderSide::Buy, OrderType::Stop, {}, 181.06), false},
      {levels(OrderSide::Buy, OrderType::Stop, {}, 181.05), true},  // at the ask
      // A stop limit goes by its trigger: a sell's limit above the bid is no fill until then.
      {levels(OrderSide::Sell, OrderType::StopLimit, 181.50, 180.90), false},
      {levels(OrderSide::Sell, OrderType::StopLimit, 180.80, 181.00), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.moved.limit) + " " + ::testing::PrintToString(c.moved.stop));
    EXPECT_EQ(marketable_refusal(c.moved, market, "AAPL", 2).has_value(), c.refused);
  }
  EXPECT_EQ(*marketable_refusal(levels(OrderSide::Buy, OrderType::Limit, 181.05, {}), market, "AAPL", 2),
            "a buy limit at 181.05 is at or above the ask 181.05 and would fill at once");
  // Nothing can say a move is safe without the side of the market it meets.
  EXPECT_EQ(*marketable_refusal(levels(OrderSide::Sell, OrderType::Stop, {}, 170.0),
                                quote("AAPL", std::nullopt, 181.05, 181.0), "AAPL", 2),
            "no bid for AAPL: nothing says it would not fill at once");
}

TEST(ApplyMove, PricesInWholeTicksAndQuantitiesNeverToWhatFilled) {
  const MoveSteps steps{0.05, 10, 2};
  MoveLevels stop_limit = levels(OrderSide::Sell, OrderType::StopLimit, 179.40, 179.50);
  auto moved = apply_move(stop_limit, MoveStep{3, 0}, steps);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->stop, 179.65);
  EXPECT_EQ(moved->limit, 179.55);
  EXPECT_EQ(change_words(stop_limit, *moved, 2), "stop 179.50 \u2192 179.65, limit 179.40 \u2192 179.55");

  MoveLevels trail = levels(OrderSide::Sell, OrderType::Trail, {}, {});
  trail.trail_amount = 0.50;
  moved = apply_move(trail, MoveStep{-2, 0}, steps);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->trail_amount, 0.40);
  EXPECT_EQ(change_between(trail, *moved).trail_amount, 0.40);
  trail.trail_amount.reset();
  trail.trail_percent = 1.0;
  EXPECT_FALSE(apply_move(trail, MoveStep{1, 0}, steps));

  MoveLevels part_filled = levels(OrderSide::Buy, OrderType::Limit, 181.0, {});
  part_filled.quantity = 30;
  part_filled.filled = 10;
  moved = apply_move(part_filled, MoveStep{0, -1}, steps);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->quantity, 20);
  EXPECT_EQ(apply_move(part_filled, MoveStep{0, -2}, steps).error(),
            "its quantity would go to 10, not above the 10 already filled");
  part_filled.filled = 0;
  EXPECT_EQ(apply_move(part_filled, MoveStep{0, -3}, steps).error(), "its quantity would go to zero");
  part_filled.quantity_follows = true;
  EXPECT_FALSE(apply_move(part_filled, MoveStep{0, 1}, steps));
  EXPECT_TRUE(apply_move(part_filled, MoveStep{1, 0}, steps));  // a child's price moves alone

  EXPECT_FALSE(apply_move(levels(OrderSide::Buy, OrderType::Limit, 0.05, {}), MoveStep{-1, 0}, steps));
}

// An armed IBKR or DXtrade screen with a buy limit 12 in AAPL at 180.00 (tick 0.01).
struct MoveDesk {
  explicit MoveDesk(const std::string& broker, bool arm = true)
      : state(broker, paper_account(), {"AAPL"}, kStart), rails(RailSettings{}) {
    vellix_core::types::Instrument aapl;
    aapl.symbol = "AAPL";
    aapl.priceIncrement = 0.01;
    aapl.quantityIncrement = 1;
    state.store_details("AAPL", aapl);
    state.apply(event::PriceUpdate{quote("AAPL", 181.00, 181.05, 181.02)}, kStart, kWall);
    Order limit = order("12", "AAPL", "BUY", 100, 180.00, "Submitted");
    limit.orderChainId = "12";
    state.apply(event::Orders{"ACC-1", {limit}}, kStart, kWall);
    if (arm) {
      EXPECT_EQ(rails.toggle_arm(state.app().current_account, LinkState::connected).step,
                ArmStep::armed);
    }
  }
  std::vector<BrokerRequest> press(const std::string& key, long ticks) {
    return mover.press(key, MoveStep{ticks, 0}, rails, state, kStart, kWall);
  }
  std::vector<BrokerRequest> answer(const BrokerRequest& sent, ChangeAnswer a) {
    return mover.on_answer(sent.id, a, rails, state, kStart, kWall);
  }
  std::string last_log() const { return state.log_entries().back().text; }

  ScreenState state;
  TradingRails rails;
  OrderMover mover;
};

double limit_sent(const std::vector<BrokerRequest>& requests) {
  EXPECT_EQ(requests.size(), 1u);
  if (requests.size() != 1) return 0;
  EXPECT_EQ(requests[0].kind, RequestKind::change_order);
  return requests[0].outgoing.changes.at(0).change.limit_price.value_or(0);
}

TEST(OrderMover, FivePressesGoAsTwoChangesEndingFiveTicksUp) {
  MoveDesk desk("ibkr");
  const auto first = desk.press("12", 1);
  EXPECT_EQ(limit_sent(first), 180.01);
  EXPECT_EQ(desk.last_log(), "Moving order 12 (BUY 100 AAPL LIMIT): limit 180.00 \u2192 180.01");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(desk.press("12", 1).empty());
  // The push has not caught up: the next change moves from what was sent, not what is shown.
  const auto second = desk.answer(first[0], {true, {"12"}, "Order 12 modified"});
  EXPECT_EQ(limit_sent(second), 180.05);
  EXPECT_TRUE(desk.answer(second[0], {true, {"12"}, "Order 12 modified"}).empty());
}

TEST(OrderMover, RefusalsSendNothingAndSayWhy) {
  MoveDesk safe("ibkr", false);
  EXPECT_TRUE(safe.press("12", 1).empty());
  EXPECT_EQ(safe.last_log(), "SAFE, not sent: move of order 12 (BUY 100 AAPL LIMIT 180.00)");

  MoveDesk desk("ibkr");
  EXPECT_TRUE(desk.press("12", 105).empty());  // 181.05: at the ask
  EXPECT_EQ(desk.last_log(),
            "Not moved: order 12 (BUY 100 AAPL LIMIT 180.00): a buy limit at 181.05 is at or above "
            "the ask 181.05 and would fill at once");
  Order filled = order("12", "AAPL", "BUY", 100, 180.00, "Filled");
  desk.state.apply(event::Orders{"ACC-1", {filled}}, kStart, kWall);
  EXPECT_TRUE(desk.press("12", 1).empty());
  EXPECT_EQ(desk.last_log(), "Not moved: order 12 (BUY 100 AAPL LIMIT 180.00) is Filled: nothing works to move");
}

TEST(OrderMover, AFailedChangeDropsThePressesWaitingOnIt) {
  MoveDesk desk("ibkr");
  const auto first = desk.press("12", 1);
  EXPECT_TRUE(desk.press("12", 1).empty());
  EXPECT_TRUE(desk.answer(first[0], {false, {}, "Refused by TWS: no"}).empty());
  EXPECT_EQ(desk.last_log(), "Not moved: the presses on order 12 since (+1 tick) are dropped: the change "
                             "before them failed");
  EXPECT_EQ(limit_sent(desk.press("12", 1)), 180.01);  // from what works again
}

TEST(OrderMover, DxtradeReplacementShowsReplacingThenTakesTheWaitingPresses) {
  MoveDesk desk("dxtrade");
  const auto first = desk.press("12", 1);
  EXPECT_EQ(desk.mover.replacing(), std::vector<std::string>{"12"});
  EXPECT_TRUE(desk.press("12", 1).empty());
  EXPECT_TRUE(desk.answer(first[0], {true, {"77"}, "Order 12 cancelled and replaced by order 77"}).empty());
  EXPECT_EQ(desk.mover.replacing(), std::vector<std::string>{"12"});
  EXPECT_TRUE(desk.mover.tick(desk.rails, desk.state, kStart, kWall).empty());  // not seen yet

  Order cancelled = order("12", "AAPL", "BUY", 100, 180.00, "Canceled");
  cancelled.orderChainId = "12";
  Order replacement = order("78", "AAPL", "BUY", 100, 180.01, "Working");
  replacement.orderChainId = "77";
  desk.state.apply(event::Orders{"ACC-1", {cancelled, replacement}}, kStart, kWall);
  const auto next = desk.mover.tick(desk.rails, desk.state, kStart, kWall);
  EXPECT_EQ(limit_sent(next), 180.02);
  EXPECT_EQ(next[0].outgoing.changes[0].order_id, "77");
  EXPECT_EQ(desk.mover.take_renames(), (std::vector<std::pair<std::string, std::string>>{{"12", "78"}}));
}

TEST(OrderMover, APositionsStopMovesButKeepsItsQuantityAndAFailedReplaceIsAnAlert) {
  MoveDesk desk("dxtrade");
  Order stop = order("21", "AAPL", "SELL", 100, std::nullopt, "WORKING");
  stop.type = "STOP";
  stop.stopPrice = 170.00;
  stop.orderChainId = "21";
  desk.state.apply(event::Orders{"ACC-1", {stop}}, kStart, kWall);
  desk.state.apply(event::Positions{"ACC-1", {position("AAPL", 100, 178.50)}}, kStart, kWall);

  EXPECT_TRUE(desk.mover.press("21", MoveStep{0, 1}, desk.rails, desk.state, kStart, kWall).empty());
  EXPECT_EQ(desk.last_log(), "Not moved: order 21 (SELL 100 AAPL STOP 170.00): its quantity follows the "
                             "position it belongs to");
  const auto sent = desk.press("21", 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].outgoing.changes[0].change.stop_price, 170.01);
  EXPECT_TRUE(desk.answer(sent[0], {false, {}, "Order 21 cancelled, not replaced: refused"}).empty());
  EXPECT_EQ(desk.last_log(), "ALERT: the AAPL position (100) is left unprotected: order 21 (SELL 100 "
                             "AAPL STOP) was cancelled and not replaced");
  EXPECT_TRUE(desk.mover.replacing().empty());
}

}  // namespace
}  // namespace vellix_tui
