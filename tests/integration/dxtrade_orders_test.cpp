// DXtrade protections, changes and cancel-all through the core against dxtrade-sim: what each
// operation put on the wire (the sim's log), the refusals that send nothing, and a change whose
// cancel a fill overtook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "integration/sim_fixture.hpp"

namespace {

using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
namespace types = vellix_core::types;

types::OrderTicket amd(types::OrderType type, double quantity) {
  types::OrderTicket t;
  t.symbol = "AMD";
  t.side = types::OrderSide::Buy;
  t.type = type;
  t.quantity = quantity;
  t.instrument_id = "1005";
  return t;
}

TEST(DxtradeOrders, ProtectionsChangesAndCancelAllOnTheWireAndRefusalsSendNothing) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}})");
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;

  // A change needs the push channel; without it nothing is sent.
  types::OrderChange lower;
  lower.limit_price = 149.0;
  auto unstreamed = handle.modify_order("9120001", "7730001", lower);
  ASSERT_FALSE(unstreamed);
  EXPECT_EQ(unstreamed.error().cause(), vellix_core::Error::Cause::unsupported);

  // Refusals before the first byte.
  types::OrderTicket trail = amd(types::OrderType::Trail, 5);
  trail.trail_amount = 1.0;
  types::OrderTicket gtd = amd(types::OrderType::Market, 5);
  gtd.time_in_force = types::TimeInForce::Gtd;
  types::OrderTicket no_stop = amd(types::OrderType::Stop, 5);
  types::OrderTicket half = amd(types::OrderType::Market, 0.5);
  const struct {
    types::OrderTicket ticket;
    std::string text;
  } refusals[] = {
      {trail, "Trailing stops are not supported on DXtrade"},
      {gtd, ""},
      {no_stop, ""},
      {half, "Quantity 0.5 is not a multiple of AMD's quantity increment 1: the nearest valid quantity is 1"},
  };
  for (const auto& r : refusals) {
    auto refused = handle.place_ticket(r.ticket);
    ASSERT_FALSE(refused);
    if (!r.text.empty()) {
      EXPECT_EQ(refused.error().text(), r.text);
    }
  }
  EXPECT_FALSE(handle.place_order("AMD", "BUY", 5, "MARKET", std::nullopt, "GTD", std::nullopt, "1005"));
  types::OrderChange nothing;
  EXPECT_FALSE(handle.modify_order("9120001", "abc", lower));
  EXPECT_FALSE(handle.modify_order("9120001", "7730001", nothing));
  EXPECT_TRUE(sim->requests("POST", "/api/orders/single").empty());
  EXPECT_TRUE(sim->requests("POST", "/api/prospectiveMetrics/orders/single").empty());
  EXPECT_TRUE(sim->requests("DELETE", "/api/orders/cancel").empty());

  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  // Set, move and remove the stop loss of the AAPL position (100 shares).
  const std::string code = "P-9120001-1001";
  types::ProtectionChange set;
  set.stop_loss = 170.0;
  set.take_profit = 195.5;
  auto protected_ = handle.protect_position(code, "AAPL", set);
  ASSERT_TRUE(protected_) << protected_.error().display();
  EXPECT_EQ(protected_->text, "Position P-9120001-1001: stop loss 170, take profit 195.5");
  types::ProtectionChange move;
  move.stop_loss = 172.25;
  ASSERT_TRUE(handle.protect_position(code, "AAPL", move));
  types::ProtectionChange remove;
  remove.remove_stop_loss = true;
  auto removed = handle.protect_position(code, "AAPL", remove);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->text, "Position P-9120001-1001: stop loss removed");
  const auto protections = sim->requests("POST", "/api/positions/protections");
  ASSERT_EQ(protections.size(), 3u);
  EXPECT_EQ(protections[0].body,
            R"({"positionKey":{"instrumentId":1001,"positionCode":"P-9120001-1001"},"protectionOrders":[)"
            R"({"fixedPrice":170.0,"orderType":"STOP","priceFixed":true,"quantityForProtection":100,"removed":false},)"
            R"({"fixedPrice":195.5,"orderType":"LIMIT","priceFixed":true,"quantityForProtection":100,"removed":false}]})");
  EXPECT_EQ(protections[2].body,
            R"({"positionKey":{"instrumentId":1001,"positionCode":"P-9120001-1001"},"protectionOrders":[)"
            R"({"orderType":"STOP","priceFixed":true,"quantityForProtection":100,"removed":true}]})");

  // A change: cancel, confirmed by the push, then the changed order; never two live orders.
  testing::internal::CaptureStderr();
  auto changed = handle.modify_order("9120001", "7730001", lower);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(changed) << changed.error().display();
  ASSERT_EQ(changed->order_ids.size(), 1u);
  EXPECT_EQ(changed->text, "Order 7730001 cancelled and replaced by order " + changed->order_ids[0]);
  const auto cancels = sim->requests("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].target, "/api/orders/cancel?accountId=9120001&orderChainId=7730001");
  const auto replaced = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_THAT(replaced[0].body, testing::HasSubstr(
      R"("legs":[{"instrumentId":1005,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}],"limitPrice":149.0,"orderSide":"BUY","orderType":"LIMIT","quantity":10,)"));
  EXPECT_THAT(replaced[0].body, testing::EndsWith(R"("timeInForce":"GTC"})"));
  // A cancelled order cannot be changed again.
  auto again = handle.modify_order("9120001", "7730001", lower);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "Order 7730001 is CANCELED: there is nothing to change");

  // Cancel-all: the replacement (once the push shows it) and the scenario's working AAPL
  // order, each confirmed.
  const std::string replacement = changed->order_ids[0];
  ASSERT_TRUE(await_event<event::Orders>(stream->events, [&](const event::Orders& e) {
    for (const auto& o : e.orders) {
      if (o.orderChainId == replacement) return true;
    }
    return false;
  }));
  auto all = handle.cancel_all_orders(std::nullopt);
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_TRUE(all->remaining.empty());
  EXPECT_THAT(all->cancelled, testing::UnorderedElementsAre("7730002 SELL 25 AAPL LIMIT 195.00",
                                                            changed->order_ids[0] + " BUY 10 AMD LIMIT 149.00"));
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 3u);
  auto none = handle.cancel_all_orders(std::string("AMD"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->cancelled.empty());
}

TEST(DxtradeOrders, ABracketsDroppedExitIsSetAgainAndARefusedCancelIsNamed) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  // The platform drops a protection within 1.00 of the fill; the first cancel is refused.
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "minProtectionDistance": 1.0, "rules": [
      {"method": "DELETE", "path": "/api/orders/cancel", "times": 1, "status": 400,
       "body": "{\"errorCode\":\"ORDER_LOCKED\",\"description\":\"Order is being processed\"}"}]})");
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  // Bought at the ask, 181.26: the stop loss at 180.50 is dropped, the take profit kept.
  types::OrderTicket bracket;
  bracket.symbol = "AAPL";
  bracket.side = types::OrderSide::Buy;
  bracket.type = types::OrderType::Market;
  bracket.quantity = 5;
  bracket.instrument_id = "1001";
  bracket.stop_loss = 180.5;
  bracket.take_profit = 190.0;
  auto placed = handle.place_ticket(bracket);
  ASSERT_TRUE(placed) << placed.error().display();
  EXPECT_THAT(placed->text, testing::EndsWith("; the platform dropped the stop loss 180.5: set again on position "
                                              "P-9120001-1001 (AAPL 105) through the protections request"));
  const auto protections = sim->requests("POST", "/api/positions/protections");
  ASSERT_EQ(protections.size(), 1u);
  EXPECT_EQ(protections[0].body,
            R"({"positionKey":{"instrumentId":1001,"positionCode":"P-9120001-1001"},"protectionOrders":[)"
            R"({"fixedPrice":180.5,"orderType":"STOP","priceFixed":true,"quantityForProtection":105,"removed":false}]})");
  ASSERT_TRUE(await_event<event::Positions>(stream->events, [](const event::Positions& e) {
    for (const auto& p : e.positions) {
      if (p.symbol == "AAPL" && p.stopLoss && p.takeProfit) return true;
    }
    return false;
  }));

  // Cancel-all: the refused cancel is named with the platform's words, the other confirmed.
  auto all = handle.cancel_all_orders(std::nullopt);
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(all->cancelled, std::vector<std::string>{"7730002 SELL 25 AAPL LIMIT 195.00"});
  ASSERT_EQ(all->remaining.size(), 1u);
  EXPECT_EQ(all->remaining[0].order_id, "7730001");
  EXPECT_EQ(all->remaining[0].description, "BUY 10 AMD LIMIT 150.00");
  EXPECT_THAT(all->remaining[0].reason, testing::HasSubstr("Order is being processed"));
  EXPECT_EQ(sim->requests("DELETE", "/api/orders/cancel").size(), 2u);
}

TEST(DxtradeOrders, AChangeWhoseCancelAFillOvertookPlacesNothing) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  // Every cancel comes too late: the order fills, and the cancel is refused as final.
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [
      {"method": "DELETE", "path": "/api/orders/cancel", "fillOnCancel": true}]})");
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);

  types::OrderTicket limit = amd(types::OrderType::Limit, 10);
  limit.limit_price = 140.0;
  auto placed = handle.place_ticket(limit);
  ASSERT_TRUE(placed) << placed.error().display();
  ASSERT_EQ(placed->order_ids.size(), 1u);
  const std::string id = placed->order_ids[0];
  ASSERT_TRUE(await_event<event::Orders>(stream->events, [&](const event::Orders& e) {
    for (const auto& o : e.orders) {
      if (o.orderChainId == id && o.status == "WORKING") return true;
    }
    return false;
  }));

  types::OrderChange lower;
  lower.limit_price = 139.0;
  auto changed = handle.modify_order("9120001", id, lower);
  ASSERT_TRUE(changed) << changed.error().display();
  EXPECT_EQ(changed->text, "Order " + id + " filled before it could be cancelled: nothing was placed");
  EXPECT_TRUE(changed->order_ids.empty());

  const auto cancels = sim->requests("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].target, "/api/orders/cancel?accountId=9120001&orderChainId=" + id);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 1u);  // the first order only
  EXPECT_TRUE(await_event<event::Positions>(stream->events, [](const event::Positions& e) {
    for (const auto& p : e.positions) {
      if (p.symbol == "AMD" && p.quantity == 10.0 && p.costBasis == 140.0) return true;
    }
    return false;
  }));
}

}  // namespace
