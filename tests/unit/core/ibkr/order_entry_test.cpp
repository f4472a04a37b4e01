// IBKR order entry on the wire: each order type's PLACE_ORDER fields, a bracket's transmit
// flags and parent ids and its take-back when a part is refused, changes that re-send the
// last OPEN_ORDER, protection pairs, cancel-all, and the refusal of other clients' orders.
#include <gtest/gtest.h>

#include "ibkr/connect_tws.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/tws/requests.hpp"
#include "unit/core/ibkr/fake_tws.hpp"

namespace vellix_core::ibkr {
namespace {

using namespace vellix_test;
using End = Answer<tws::OrderUpdate>::End;
using T = vellix_core::types::OrderType;
using vellix_core::types::OrderSide;
using vellix_core::types::OrderTicket;
using vellix_core::types::TimeInForce;

struct Connected {
  FakeOpener fake;
  std::shared_ptr<broker::BrokerHandle> handle;
  std::int32_t client_id = 0;
};

Connected connected(const std::function<void(TwsScript&)>& prepare = nullptr) {
  FakeOpener fake;
  if (prepare) prepare(*fake.script);
  auto session = connect(ibkr_config(), fake.opener(), fast_timing());
  EXPECT_TRUE(session);
  return {fake, session ? session->handle : nullptr, fake.calls->empty() ? 0 : fake.calls->back().second};
}

// The PLACE_ORDER fields at 176 by name, as TWS reads them.
std::map<std::string, std::string> wire_of(const Submitted& sent) {
  const std::string frame = *tws::request::place_order(sent.id, sent.contract, sent.order, 176);
  std::vector<std::string> f;
  std::string current;
  for (std::size_t i = 4; i < frame.size(); ++i) {
    if (frame[i] == '\0') {
      f.push_back(current);
      current.clear();
    } else {
      current.push_back(frame[i]);
    }
  }
  return {{"id", f[1]},          {"action", f[16]},         {"qty", f[17]},       {"type", f[18]},
          {"lmt", f[19]},        {"aux", f[20]},            {"tif", f[21]},       {"oca", f[22]},
          {"transmit", f[27]},   {"parent", f[28]},         {"ocaType", f[47]},   {"trailStop", f[69]},
          {"trailPct", f[70]},   {"offset", f[f.size() - 22]}};
}

Answer<tws::OrderUpdate> taken(tws::OrderId id, std::string status = "PreSubmitted") {
  return {{order_status(id, std::move(status))}, End::Open, {}, {}};
}
Answer<tws::OrderUpdate> refused(int code, std::string text) {
  return {{}, End::Fail, tws::TwsError::from_tws(code, std::move(text)), {}};
}
Answer<tws::OrderUpdate> silent() { return {{}, End::Open, {}, {}}; }


// A ticket of `type`; `fill` sets the rest.
OrderTicket tk(T type, OrderSide side, double quantity, const std::function<void(OrderTicket&)>& fill = nullptr) {
  OrderTicket t;
  t.symbol = "AAPL";
  t.type = type;
  t.side = side;
  t.quantity = quantity;
  if (fill) fill(t);
  return t;
}
vellix_core::types::OrderChange stop_at(double price) {
  vellix_core::types::OrderChange c;
  c.stop_price = price;
  return c;
}

TEST(IbkrOrderEntry, EachOrderTypeGoesOnTheWireFieldByField) {
  struct Case {
    OrderTicket ticket;
    std::map<std::string, std::string> wire;
  };
  const std::vector<Case> cases = {
      {tk(T::Market, OrderSide::Buy, 100),
       {{"action", "BUY"}, {"qty", "100"}, {"type", "MKT"}, {"lmt", ""}, {"aux", ""}, {"tif", "DAY"},
        {"trailStop", ""}, {"trailPct", ""}, {"offset", ""}}},
      {tk(T::Limit, OrderSide::Buy, 0.5, [](OrderTicket& t) { t.time_in_force = TimeInForce::Ioc; t.limit_price = 150.25; }),
       {{"qty", "0.5"}, {"type", "LMT"}, {"lmt", "150.25"}, {"aux", ""}, {"tif", "IOC"}}},
      {tk(T::Stop, OrderSide::Sell, 100, [](OrderTicket& t) { t.time_in_force = TimeInForce::Gtc; t.stop_price = 170; }),
       {{"action", "SELL"}, {"type", "STP"}, {"lmt", ""}, {"aux", "170"}, {"tif", "GTC"}, {"trailStop", ""}}},
      {tk(T::StopLimit, OrderSide::Sell, 100, [](OrderTicket& t) { t.limit_price = 169.5; t.stop_price = 170; }),
       {{"type", "STP LMT"}, {"lmt", "169.5"}, {"aux", "170"}}},
      {tk(T::Trail, OrderSide::Sell, 100, [](OrderTicket& t) { t.trail_amount = 2.5; }),
       {{"type", "TRAIL"}, {"lmt", ""}, {"aux", "2.5"}, {"trailStop", ""}, {"trailPct", ""}}},
      {tk(T::Trail, OrderSide::Sell, 100, [](OrderTicket& t) { t.stop_price = 168; t.trail_percent = 3; }),
       {{"type", "TRAIL"}, {"aux", ""}, {"trailStop", "168"}, {"trailPct", "3"}}},
      {tk(T::TrailLimit, OrderSide::Sell, 100, [](OrderTicket& t) { t.stop_price = 168; t.trail_amount = 2; t.limit_offset = 0.1; }),
       {{"type", "TRAIL LIMIT"}, {"lmt", ""}, {"aux", "2"}, {"trailStop", "168"}, {"trailPct", ""}, {"offset", "0.1"}}},
      // Plain decimal at most 8 places, never an exponent.
      {tk(T::Limit, OrderSide::Buy, 1e-6, [](OrderTicket& t) { t.limit_price = 0.123456789; }),
       {{"qty", "0.000001"}, {"lmt", "0.12345679"}}},
  };
  for (const auto& c : cases) {
    auto s = connected([](TwsScript& script) { script.submit = taken(100, "Submitted"); });
    auto answer = s.handle->place_ticket(c.ticket);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->order_ids, std::vector<std::string>{"100"});
    EXPECT_EQ(answer->text, "Order 100 submitted");
    ASSERT_EQ(s.fake.script->submitted.size(), 1u);
    const auto wire = wire_of(s.fake.script->submitted[0]);
    for (const auto& [field, value] : c.wire) {
      EXPECT_EQ(wire.at(field), value) << vellix_core::types::order_type_word(c.ticket.type) << " " << field;
    }
    EXPECT_EQ(wire.at("transmit"), "1");
    EXPECT_EQ(wire.at("parent"), "0");
  }
}

TEST(IbkrOrderEntry, RefusesBeforeSendingAnything) {
  const OrderTicket base = tk(T::Limit, OrderSide::Buy, 10, [](OrderTicket& t) { t.limit_price = 100; });
  struct Case {
    OrderTicket ticket;
    std::string text;
  };
  auto no_stop = base;
  no_stop.type = T::Stop;
  no_stop.limit_price.reset();
  auto tiny = base;
  tiny.quantity = 1e-300;
  auto gtd = base;
  gtd.time_in_force = TimeInForce::Gtd;
  auto stop_limit_bracket = base;
  stop_limit_bracket.type = T::StopLimit;
  stop_limit_bracket.stop_price = 101;
  stop_limit_bracket.stop_loss = 90;
  const std::vector<Case> cases = {
      {no_stop, "A STOP order needs a stop price"},
      {tiny, "The quantity 1e-300 is below the smallest amount TWS takes (8 decimals)"},
      {gtd, "GTD needs an expiry date, which vellix does not send: use DAY or GTC"},
      {stop_limit_bracket, "A bracket on IBKR takes a LIMIT, MARKET or STOP entry, not STOP_LIMIT"},
  };
  auto s = connected();
  for (const auto& c : cases) {
    auto answer = s.handle->place_ticket(c.ticket);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), c.text);
  }
  EXPECT_EQ(s.handle->place_order("AAPL", "BUY", 1e-300, "MARKET", {}, "DAY", {}, {}).error().text(),
            "The quantity 1e-300 is below the smallest amount TWS takes (8 decimals)");
  EXPECT_TRUE(s.fake.script->submitted.empty());
  EXPECT_TRUE(s.fake.script->detail_requests.empty()) << "refused before TWS is asked anything";
}

TEST(IbkrOrderEntry, AmountsTakeTheContractsDecimalsReadOnce) {
  auto s = connected([](TwsScript& script) {
    tws::ContractDetails penny;
    penny.contract = tws::stock_contract("AAPL");
    penny.min_tick = 0.0001;
    penny.size_increment = 1;
    script.details = {penny};
    script.submit = taken(100, "Submitted");
  });
  const auto limit = [](double quantity, double price) {
    return tk(T::Limit, OrderSide::Buy, quantity, [&](OrderTicket& t) { t.limit_price = price; });
  };
  auto placed = s.handle->place_ticket(
      tk(T::Limit, OrderSide::Buy, 100, [](OrderTicket& t) { t.limit_price = 0.1234; t.stop_loss = 0.1; }));
  ASSERT_TRUE(placed) << placed.error().text();
  ASSERT_EQ(s.fake.script->submitted.size(), 2u);
  EXPECT_EQ(wire_of(s.fake.script->submitted[0]).at("qty"), "100");
  EXPECT_EQ(wire_of(s.fake.script->submitted[0]).at("lmt"), "0.1234");
  EXPECT_EQ(wire_of(s.fake.script->submitted[1]).at("aux"), "0.1");

  // Never rounded into another order: what the tick's decimals cannot carry is refused.
  EXPECT_EQ(s.handle->place_ticket(limit(100, 0.12346)).error().text(),
            "The limit price 0.12346 has more decimals than TWS takes (4): it would go out as 0.1235; the nearest "
            "valid ones are 0.1234 and 0.1235");
  EXPECT_EQ(s.fake.script->submitted.size(), 2u);
  // A quantity goes out as given, whatever the size increment: the increment is the order
  // check's rule, and the close of a fractional position must reach TWS whole.
  ASSERT_TRUE(s.handle->place_ticket(limit(10.25, 0.12)));
  ASSERT_EQ(s.fake.script->submitted.size(), 3u);
  EXPECT_EQ(wire_of(s.fake.script->submitted[2]).at("qty"), "10.25");
  EXPECT_EQ(s.fake.script->detail_requests.size(), 1u) << "the details are read once for the session";
}

TEST(IbkrOrderEntry, DetailsTwsRefusesLeaveItTheJudgeAndSilenceSendsNothing) {
  // TWS's own refusal (no such contract): the order goes out at the most decimals and TWS
  // answers it as it answers any order for that contract; asked again on the next order.
  auto refused = connected([](TwsScript& script) {
    script.details_refused = tws::TwsError::from_tws(200, "No security definition has been found for the request");
    script.submit = taken(100, "Submitted");
  });
  const OrderTicket ticket = tk(T::Limit, OrderSide::Buy, 10, [](OrderTicket& t) { t.limit_price = 0.123456789; });
  ASSERT_TRUE(refused.handle->place_ticket(ticket));
  ASSERT_TRUE(refused.handle->place_ticket(ticket));
  EXPECT_EQ(wire_of(refused.fake.script->submitted.at(0)).at("lmt"), "0.12345679");
  EXPECT_EQ(refused.fake.script->detail_requests.size(), 2u);

  // No answer within the client's bound: an order sent that late is refused instead.
  auto silent = connected([](TwsScript& script) {
    script.details_refused = tws::TwsError{tws::TwsError::Cause::timed_out, "TWS did not answer the contract details request (REQ_CONTRACT_DATA) within 10000 ms"};
  });
  auto answer = silent.handle->place_ticket(ticket);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Not sent: the contract details of AAPL could not be read: TWS did not answer the "
                                   "contract details request (REQ_CONTRACT_DATA) within 10000 ms");
  EXPECT_EQ(answer.error().cause(), Error::Cause::timed_out);
  EXPECT_TRUE(silent.fake.script->submitted.empty());
}

TEST(IbkrOrderEntry, ABracketTransmitsWithItsLastChild) {
  auto s = connected([](TwsScript& script) {
    script.submit_answers = {taken(100), taken(101), taken(102)};
  });
  const OrderTicket ticket = tk(T::Limit, OrderSide::Buy, 100, [](OrderTicket& t) { t.limit_price = 150; t.take_profit = 160; t.stop_loss = 145; t.exit_time_in_force = TimeInForce::Gtc; });
  auto answer = s.handle->place_ticket(ticket);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->order_ids, (std::vector<std::string>{"100", "101", "102"}));
  ASSERT_EQ(s.fake.script->submitted.size(), 3u);
  const std::vector<std::map<std::string, std::string>> want = {
      {{"id", "100"}, {"action", "BUY"}, {"type", "LMT"}, {"lmt", "150"}, {"tif", "DAY"}, {"transmit", "0"}, {"parent", "0"}},
      {{"id", "101"}, {"action", "SELL"}, {"type", "LMT"}, {"lmt", "160"}, {"tif", "GTC"}, {"transmit", "0"}, {"parent", "100"}},
      {{"id", "102"}, {"action", "SELL"}, {"type", "STP"}, {"aux", "145"}, {"tif", "GTC"}, {"transmit", "1"}, {"parent", "100"}},
  };
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto wire = wire_of(s.fake.script->submitted[i]);
    EXPECT_EQ(wire.at("qty"), "100");
    for (const auto& [field, value] : want[i]) EXPECT_EQ(wire.at(field), value) << i << " " << field;
  }

  // A stop loss alone: the entry holds, the child transmits; its time in force is the entry's.
  auto one = connected();
  auto stop_only = ticket;
  stop_only.take_profit.reset();
  stop_only.exit_time_in_force.reset();
  ASSERT_TRUE(one.handle->place_ticket(stop_only));
  ASSERT_EQ(one.fake.script->submitted.size(), 2u);
  EXPECT_EQ(wire_of(one.fake.script->submitted[0]).at("transmit"), "0");
  EXPECT_EQ(wire_of(one.fake.script->submitted[1]).at("transmit"), "1");
  EXPECT_EQ(wire_of(one.fake.script->submitted[1]).at("tif"), "DAY");
}

TEST(IbkrOrderEntry, ARefusedPartTakesTheBracketBack) {
  const OrderTicket ticket = tk(T::Limit, OrderSide::Buy, 100, [](OrderTicket& t) { t.limit_price = 150; t.take_profit = 160; t.stop_loss = 145; });
  struct Case {
    std::string name;
    std::deque<Answer<tws::OrderUpdate>> submits;
    std::deque<Answer<tws::OrderUpdate>> cancels;
    std::string text;
    std::size_t sent;
  };
  const std::vector<Case> cases = {
      {"take profit refused",
       {taken(100), refused(201, "Order rejected - reason:no"), taken(102)},
       {{{order_status(100, "Cancelled")}, End::Open, {}, {}}},
       "Bracket not placed: the take profit (order 101) was refused: Order rejected - reason:no (code 201); "
       "order 100 cancelled with its exits, nothing is working",
       3},
      {"entry filled, stop loss missing its parent",
       {taken(100, "Filled"), taken(101), refused(10006, "Missing parent order."), taken(103, "Submitted")},
       {refused(10148, "OrderId 100 that needs to be cancelled cannot be cancelled, state: Filled.")},
       "Bracket refused: the stop loss (order 102) was refused: Missing parent order. (code 10006); the entry "
       "order 100 filled, its stop loss went out on its own as order 103",
       4},
      {"stand-alone stop not confirmed",
       {taken(100, "Filled"), taken(101), refused(10006, "Missing parent order."), silent()},
       {refused(10148, "OrderId 100 that needs to be cancelled cannot be cancelled, state: Filled.")},
       "UNPROTECTED: bracket refused: the stop loss (order 102) was refused: Missing parent order. (code 10006); "
       "the entry order 100 filled and the stop loss sent on its own as order 103 is not confirmed by TWS",
       4},
  };
  for (const auto& c : cases) {
    auto s = connected([&](TwsScript& script) {
      script.submit_answers = c.submits;
      script.cancel_answers = c.cancels;
    });
    auto answer = s.handle->place_ticket(ticket);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().text(), c.text) << c.name;
    EXPECT_EQ(answer.error().cause(), Error::Cause::refused) << c.name;
    ASSERT_EQ(s.fake.script->cancels.size(), 1u) << c.name;
    EXPECT_EQ(s.fake.script->cancels[0].first, 100) << c.name;  // the parent, first
    ASSERT_EQ(s.fake.script->submitted.size(), c.sent) << c.name;
    if (c.sent == 4) {
      const auto stop = wire_of(s.fake.script->submitted[3]);
      EXPECT_EQ(stop.at("type"), "STP");
      EXPECT_EQ(stop.at("action"), "SELL");
      EXPECT_EQ(stop.at("aux"), "145");
      EXPECT_EQ(stop.at("parent"), "0");
      EXPECT_EQ(stop.at("transmit"), "1");
    }
  }
}

// A working GTC stop in an OCA group, a child of order 10 (which `parent_working` decides).
tws::OpenOrder working_stop(std::int32_t client_id) {
  auto open = open_order(12, "AAPL", "SELL", 100, "STP", std::nullopt, "GTC");
  open.order.aux_price = 140;
  open.order.oca_group = "g1";
  open.order.oca_type = 2;
  open.order.parent_id = 10;
  open.order.client_id = client_id;
  return open;
}

TEST(IbkrOrderEntry, AChangeResendsTheLastOpenOrder) {
  for (const bool parent_working : {true, false}) {
    FakeOpener probe;
    auto s = connected([&](TwsScript& script) {
      // The handle's client id is the default one with no offset on a fresh process.
      auto stop = working_stop(2001);
      script.open_orders.items = {stop};
      if (parent_working) script.open_orders.items.push_back(open_order(10, "AAPL", "BUY", 100));
      auto confirmed = stop;
      confirmed.order.aux_price = 138;
      script.submit = {{confirmed}, End::Open, {}, {}};
    });
    ASSERT_EQ(s.client_id, 2001);
    auto answer = s.handle->modify_order("DU111", "12", stop_at(138.0));
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->text, "Order 12 modified");
    ASSERT_EQ(s.fake.script->submitted.size(), 1u);
    const auto& sent = s.fake.script->submitted[0];
    EXPECT_EQ(sent.contract.con_id, 1012);  // the order's own contract
    const auto wire = wire_of(sent);
    const std::map<std::string, std::string> want = {
        {"id", "12"}, {"action", "SELL"}, {"qty", "100"}, {"type", "STP"}, {"aux", "138"}, {"tif", "GTC"},
        {"oca", "g1"}, {"ocaType", "2"}, {"parent", parent_working ? "10" : "0"}, {"transmit", "1"}};
    for (const auto& [field, value] : want) EXPECT_EQ(wire.at(field), value) << field;
  }
}

TEST(IbkrOrderEntry, AChangeWritesItsValuesAtTheTickAndKeepsWhatTwsReported) {
  auto s = connected([](TwsScript& script) {
    tws::ContractDetails cents;
    cents.min_tick = 0.01;
    cents.size_increment = 1;
    script.details = {cents};
    // Placed elsewhere with a size and a stop the contract's decimals would round.
    auto stop = working_stop(2001);
    stop.order.total_quantity = 12.5;
    stop.order.aux_price = 140.125;
    script.open_orders.items = {stop};
    auto confirmed = stop;
    confirmed.order.total_quantity = 20;
    script.submit = {{confirmed}, End::Open, {}, {}};
  });
  // What is asked for is written at the tick, never rounded into another price.
  EXPECT_EQ(s.handle->modify_order("DU111", "12", stop_at(138.006)).error().text(),
            "The stop price 138.006 has more decimals than TWS takes (2): it would go out as 138.01; the nearest valid "
            "ones are 138 and 138.01");
  EXPECT_TRUE(s.fake.script->submitted.empty());
  vellix_core::types::OrderChange size;
  size.quantity = 20;
  auto changed = s.handle->modify_order("DU111", "12", size);
  ASSERT_TRUE(changed) << changed.error().text();
  ASSERT_EQ(s.fake.script->submitted.size(), 1u);
  const auto wire = wire_of(s.fake.script->submitted[0]);
  EXPECT_EQ(wire.at("qty"), "20");
  EXPECT_EQ(wire.at("aux"), "140.125") << "a reported stop is re-sent as TWS has it";
}

TEST(IbkrOrderEntry, AChangeIsConfirmedOnlyByTheNewValues) {
  auto stale = working_stop(2001);
  struct Case {
    Answer<tws::OrderUpdate> answer;
    std::string text;
    Error::Cause cause;
  };
  const std::vector<Case> cases = {
      {refused(104, "Can't modify a filled order."),
       "Failed to modify order 12: Can't modify a filled order. (code 104)", Error::Cause::refused},
      {silent(), "Change of order 12: outcome unknown: TWS did not confirm the new values within 200 ms; check the "
                 "order before trying again",
       Error::Cause::timed_out},
      {{{stale, order_status(12, "Submitted")}, End::Open, {}, {}},
       "Change of order 12: outcome unknown: TWS did not confirm the new values within 200 ms; check the order "
       "before trying again",
       Error::Cause::timed_out},
  };
  for (const auto& c : cases) {
    auto s = connected([&](TwsScript& script) {
      script.open_orders.items = {stale};
      script.submit = c.answer;
    });
    auto answer = s.handle->modify_order("DU111", "12", stop_at(138.0));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text(), c.text);
    EXPECT_EQ(answer.error().cause(), c.cause);
    EXPECT_EQ(s.fake.script->submitted.size(), 1u);  // never sent again
  }
  auto s = connected([&](TwsScript& script) { script.open_orders.items = {stale}; });
  EXPECT_EQ(s.handle->modify_order("DU111", "13", stop_at(1.0)).error().text(),
            "Order 13 is not a working order of this login");
  EXPECT_EQ(s.handle->modify_order("DU111", "12", [] { vellix_core::types::OrderChange c; c.limit_price = 1.0; return c; }()).error().text(),
            "A STP order carries no limit price");
  EXPECT_TRUE(s.fake.script->submitted.empty());
}

TEST(IbkrOrderEntry, AnotherClientsOrderIsReadAsSuchAndNeverTouched) {
  auto s = connected([](TwsScript& script) {
    auto other = working_stop(0);
    other.order.parent_id = 0;
    script.open_orders.items = {other};
  });
  const auto orders = s.handle->get_orders();
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->size(), 1u);
  const auto& order = orders->front();
  EXPECT_EQ(order.type, "STOP");
  EXPECT_EQ(order.stopPrice, 140.0);
  EXPECT_EQ(order.ocaGroup, "g1");
  EXPECT_EQ(order.clientId, 0);
  EXPECT_EQ(order.placedByOtherClient, true);

  EXPECT_EQ(s.handle->cancel_order("DU111", "12").error().text(),
            "Order 12 was placed by another client (id 0): cancel it there, or connect with that client id");
  EXPECT_EQ(s.handle->modify_order("DU111", "12", stop_at(1.0)).error().text(),
            "Order 12 was placed by another client (id 0): change it there, or connect with that client id");
  auto all = s.handle->cancel_all_orders(std::nullopt);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->remaining.size(), 1u);
  EXPECT_EQ(all->remaining[0], (broker::CancelAllAnswer::Remaining{"12", "SELL 100 AAPL STOP 140.00",
                                                                   "placed by another client, id 0"}));
  EXPECT_TRUE(s.fake.script->cancels.empty());
  EXPECT_TRUE(s.fake.script->submitted.empty());
}

TEST(IbkrOrderEntry, ProtectionIsOnePairThatMovesAndShrinks) {
  // No exits yet: a STOP and a LIMIT for the whole position in one reducing OCA group.
  auto fresh = connected([](TwsScript& script) {
    script.positions.items = {position_row("DU111", 756, "AAPL", 100, 150)};
    script.submit = taken(0, "Submitted");
  });
  auto placed = fresh.handle->protect_position("AAPL", "AAPL", [] { vellix_core::types::ProtectionChange c; c.stop_loss = 140.0; c.take_profit = 170.0; return c; }());
  ASSERT_TRUE(placed) << placed.error().text();
  ASSERT_EQ(fresh.fake.script->submitted.size(), 2u);
  const auto stop = wire_of(fresh.fake.script->submitted[0]);
  const auto limit = wire_of(fresh.fake.script->submitted[1]);
  EXPECT_EQ(placed->order_ids, (std::vector<std::string>{stop.at("id"), limit.at("id")}));
  for (const auto& [field, value] : std::map<std::string, std::string>{
           {"action", "SELL"}, {"qty", "100"}, {"type", "STP"}, {"aux", "140"}, {"ocaType", "2"}, {"tif", "GTC"}}) {
    EXPECT_EQ(stop.at(field), value) << field;
  }
  EXPECT_EQ(limit.at("type"), "LMT");
  EXPECT_EQ(limit.at("lmt"), "170");
  EXPECT_EQ(limit.at("ocaType"), "2");
  EXPECT_FALSE(stop.at("oca").empty());
  EXPECT_EQ(stop.at("oca"), limit.at("oca"));
  fresh.handle->disconnect();  // gives its client id back for the next connection

  // A pair already there (the position shrank to 60): the stop moves and shrinks, the take
  // profit is cancelled; nothing new is placed.
  auto moved = working_stop(2001);
  moved.order.parent_id = 0;
  auto paired_limit = open_order(13, "AAPL", "SELL", 100, "LMT", 170.0, "GTC");
  paired_limit.order.oca_group = "g1";
  paired_limit.order.client_id = 2001;
  auto s = connected([&](TwsScript& script) {
    script.positions.items = {position_row("DU111", 756, "AAPL", 60, 150)};
    script.open_orders.items = {moved, paired_limit};
    auto confirmed = moved;
    confirmed.order.aux_price = 142;
    confirmed.order.total_quantity = 60;
    script.submit = {{confirmed}, End::Open, {}, {}};
    script.cancel = {{order_status(13, "Cancelled")}, End::Open, {}, {}};
  });
  auto changed = s.handle->protect_position("AAPL", "AAPL", [] { vellix_core::types::ProtectionChange c; c.stop_loss = 142.0; c.remove_take_profit = true; return c; }());
  ASSERT_TRUE(changed) << changed.error().text();
  EXPECT_EQ(changed->text, "Protection of 60 AAPL: stop loss order 12 moved to 142.0, take profit order 13 cancelled");
  ASSERT_EQ(s.fake.script->submitted.size(), 1u);
  const auto wire = wire_of(s.fake.script->submitted[0]);
  EXPECT_EQ(wire.at("id"), "12");
  EXPECT_EQ(wire.at("aux"), "142");
  EXPECT_EQ(wire.at("qty"), "60");
  EXPECT_EQ(wire.at("oca"), "g1");
  ASSERT_EQ(s.fake.script->cancels.size(), 1u);
  EXPECT_EQ(s.fake.script->cancels[0].first, 13);

  EXPECT_EQ(s.handle->protect_position("MSFT", "MSFT", [] { vellix_core::types::ProtectionChange c; c.stop_loss = 1.0; return c; }()).error().text(),
            "No position in MSFT to protect");
}

TEST(IbkrOrderEntry, CancelAllConfirmsEachAndNamesWhatRemains) {
  auto parent = open_order(10, "AAPL", "BUY", 100, "LMT", 150.0);
  parent.order.client_id = 2001;
  auto child = working_stop(2001);  // a child of 10
  auto other = open_order(14, "MSFT", "SELL", 5, "LMT", 400.0);
  other.order.client_id = 2001;
  auto s = connected([&](TwsScript& script) {
    script.open_orders.items = {parent, child, other, order_status(14, "Filled", 5, 0, 400)};
    script.cancel_answers = {{{order_status(12, "Cancelled")}, End::Open, {}, {}}, silent()};
  });
  ASSERT_EQ(s.client_id, 2001);
  auto answer = s.handle->cancel_all_orders(std::string("AAPL"));
  ASSERT_TRUE(answer) << answer.error().text();
  // The child first: the parent's cancel would take it along and fail its own.
  ASSERT_EQ(s.fake.script->cancels.size(), 2u);
  EXPECT_EQ(s.fake.script->cancels[0].first, 12);
  EXPECT_EQ(s.fake.script->cancels[1].first, 10);
  EXPECT_EQ(answer->cancelled, std::vector<std::string>{"12"});
  ASSERT_EQ(answer->remaining.size(), 1u);
  EXPECT_EQ(answer->remaining[0].order_id, "10");
  EXPECT_EQ(answer->remaining[0].description, "BUY 100 AAPL LIMIT 150.00");
  EXPECT_EQ(answer->remaining[0].reason,
            "Failed to cancel order: TWS did not confirm the cancel of order 10 within 200 ms");
}

}  // namespace
}  // namespace vellix_core::ibkr
