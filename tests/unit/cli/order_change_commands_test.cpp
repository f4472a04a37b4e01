// modify, protect, cancel-all and close against the fake broker: what each shows before it
// asks, what reaches the broker and in which order, and how a remaining order ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "order_change_commands.hpp"
#include "unit/cli/order_run.hpp"

namespace vellix_cli {
namespace {

using fake::FakeScript;
namespace types = vellix_core::types;
using Calls = std::vector<std::string>;

types::Order order(std::string id, std::string side, std::string type, double quantity) {
  types::Order o;
  o.orderId = id;
  o.orderChainId = id;
  o.account = "DU1";
  o.instrument = "AAPL";
  o.side = std::move(side);
  o.type = std::move(type);
  o.status = "WORKING";
  o.quantity = quantity;
  return o;
}

types::Position long_aapl(std::string contract = "265598", double quantity = 100) {
  types::Position p;
  p.accountId = "DU1";
  p.positionKey = types::PositionKey{std::move(contract), "AAPL"};
  p.symbol = "AAPL";
  p.quantity = quantity;
  return p;
}

vellix_core::broker::BrokerSession session_of(const std::shared_ptr<FakeScript>& script) {
  auto session = fake::fake_session(script, "DU1");
  session.state.orders = script->orders;
  session.state.positions = script->positions;
  return session;
}

TEST(ModifyCommand, ShowsEachChangedFieldOldToNew) {
  auto script = std::make_shared<FakeScript>();
  auto stop = order("12", "SELL", "STOP", 50);
  stop.stopPrice = 170;
  script->orders = {stop};
  ModifyArgs args{"DU1", "12", {}};
  args.change.stop_price = 172.5;
  args.change.quantity = 40;
  auto r = fake::run_cli(fake::cli_of(Command::modify, args, false), "y", script, session_of(script));
  EXPECT_EQ(r.status, ExitStatus::success) << r.err;
  EXPECT_EQ(r.err,
            "Change to send:\n"
            "  Account:          DU1\n"
            "  Order chain:      12\n"
            "  Order:            SELL 50 AAPL STOP 170.00\n"
            "  Stop price:       170 → 172.5\n"
            "  Quantity:         50 → 40\n"
            "Send? [y/N] ");
  EXPECT_EQ(r.calls, Calls{"modify_order DU1 12 price=none stop=172.5 trail=none percent=none quantity=40"});
  EXPECT_EQ(r.out, "Order 1001 submitted\n");

  // An order the session does not list: the change is still shown, its old values unknown.
  script = std::make_shared<FakeScript>();
  ModifyArgs unknown{"DU1", "99", {}};
  unknown.change.limit_price = 5;
  r = fake::run_cli(fake::cli_of(Command::modify, unknown, false), "n", script, session_of(script));
  EXPECT_EQ(r.status, ExitStatus::failure);
  EXPECT_TRUE(r.calls.empty());
  EXPECT_NE(r.err.find("  Order:            not among this session's orders\n  Price:            none → 5\n"),
            std::string::npos)
      << r.err;
}

// DXtrade confirms a change's cancel, cancel-all and a bracket's exits from its push channel:
// the channel is opened (after the question) for those, and only on that broker.
TEST(OrderChangeCommands, OpenThePushChannelWhereTheBrokerWaitsOnIt) {
  ModifyArgs modify{"9120001", "7740001", {}};
  modify.change.limit_price = 5;
  ProtectArgs protect{"P-1", "AAPL", {}};
  protect.change.remove_stop_loss = true;
  PlaceArgs bracket;
  bracket.symbol = "AAPL";
  bracket.side = "BUY";
  bracket.quantity = 1;
  bracket.price = 100;
  bracket.stop_loss = 90;
  PlaceArgs stop;
  stop.symbol = "AAPL";
  stop.side = "SELL";
  stop.quantity = 1;
  stop.order_type = "STOP";
  stop.stop_price = 90;
  struct Case {
    Command command;
    CommandArgs args;
    std::string call;
    bool opens;
  };
  const std::vector<Case> cases = {
      {Command::modify, modify, "modify_order", true},
      {Command::protect, protect, "protect_position", true},
      {Command::cancel_all, CancelAllArgs{}, "cancel_all_orders all", true},
      {Command::place, bracket, "place_ticket AAPL", true},
      {Command::place, stop, "place_ticket AAPL", false},
  };
  for (const auto& c : cases) {
    for (const std::string broker : {"dxtrade", "ibkr"}) {
      auto script = std::make_shared<FakeScript>();
      script->broker_name = broker;
      auto r = fake::run_cli(fake::cli_of(c.command, c.args), std::nullopt, script, session_of(script));
      ASSERT_FALSE(r.calls.empty()) << c.call;
      const bool opened = r.calls.front() == "start";
      EXPECT_EQ(opened, c.opens && broker == "dxtrade") << c.call << " on " << broker;
      EXPECT_TRUE(r.calls.back().starts_with(c.call)) << r.calls.back();
    }
  }
  // Refused at the question: nothing opened, nothing sent.
  auto script = std::make_shared<FakeScript>();
  script->broker_name = "dxtrade";
  auto r = fake::run_cli(fake::cli_of(Command::modify, modify, false), "n", script, session_of(script));
  EXPECT_TRUE(r.calls.empty());
}

TEST(ProtectCommand, ShowsTheCurrentExitsAgainstTheNewOnes) {
  auto script = std::make_shared<FakeScript>();
  auto stop = order("12", "SELL", "STOP", 100);
  stop.stopPrice = 165;
  stop.ocaGroup = "g";
  script->orders = {stop};
  script->positions = {long_aapl()};
  ProtectArgs args{"AAPL", "AAPL", {}};
  args.change.stop_loss = 170;
  args.change.remove_take_profit = true;
  auto r = fake::run_cli(fake::cli_of(Command::protect, args), std::nullopt, script, session_of(script));
  EXPECT_EQ(r.status, ExitStatus::success) << r.err;
  EXPECT_EQ(r.err,
            "Protection to send:\n"
            "  Account:          DU1\n"
            "  Position code:    AAPL\n"
            "  Symbol:           AAPL\n"
            "  Position:         100\n"
            "  Stop loss:        165 → 170\n"
            "  Take profit:      none → removed\n");
  EXPECT_EQ(r.calls, Calls{"protect_position AAPL AAPL stop_loss=170 take_profit=none remove_take_profit"});
}

TEST(CancelAllCommand, NamesWhatRemainsAndFailsWhenAnythingDoes) {
  struct Case {
    vellix_core::broker::CancelAllAnswer answer;
    std::string out;
    ExitStatus status;
  };
  const std::vector<Case> cases = {
      {{{"11", "13"}, {}}, "Cancelled: order 11\nCancelled: order 13\n", ExitStatus::success},
      {{{}, {}}, "No working orders.\n", ExitStatus::success},
      {{{"11"},
        {{"12", "SELL 50 AAPL STOP 170.00", "placed by another client, id 0"},
         {"14", "BUY 1 AAPL LIMIT 1.00", ""},
         {"16", "BUY 2 AAPL STOP 9.00", "the cancel timed out"}}},
       "Cancelled: order 11\n"
       "Not flat: order 12 (SELL 50 AAPL STOP 170.00) placed by client 0 is still working\n"
       "Not flat: order 14 (BUY 1 AAPL LIMIT 1.00) is still working\n"
       "Not flat: order 16 (BUY 2 AAPL STOP 9.00) is still working (the cancel timed out)\n",
       ExitStatus::failure},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<FakeScript>();
    auto stop = order("12", "SELL", "STOP", 50);
    stop.stopPrice = 170;
    stop.placedByOtherClient = true;
    stop.clientId = 0;
    auto msft = order("15", "BUY", "LIMIT", 1);
    msft.instrument = "MSFT";
    script->orders = {stop, msft};
    script->cancel_all_answer = c.answer;
    auto r = fake::run_cli(fake::cli_of(Command::cancel_all, CancelAllArgs{"AAPL"}), std::nullopt, script,
                           session_of(script));
    EXPECT_EQ(r.status, c.status) << c.out;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.calls, Calls{"cancel_all_orders AAPL"});
    EXPECT_EQ(r.err,
              "Cancel of every working order to send:\n"
              "  Account:          DU1\n"
              "  Symbol:           AAPL\n"
              "  Order:            12 SELL 50 AAPL STOP 170.00\n");
  }
  auto script = std::make_shared<FakeScript>();
  script->cancel_all_answer = {{"11"}, {{"12", "SELL 50 AAPL STOP 170.00", "placed by client 0"}}};
  auto r = fake::run_cli(fake::cli_of(Command::cancel_all, CancelAllArgs{}, true, true), std::nullopt, script,
                         session_of(script));
  EXPECT_EQ(r.status, ExitStatus::failure);
  EXPECT_EQ(r.out,
            "{\n  \"answer\": {\n    \"cancelled\": [\n      \"11\"\n    ],\n    \"remaining\": [\n      {\n"
            "        \"orderId\": \"12\",\n        \"description\": \"SELL 50 AAPL STOP 170.00\",\n"
            "        \"reason\": \"placed by client 0\"\n      }\n    ]\n  }\n}\n");
}

// IBKR's close: positions and orders read afresh, the stock matched by contract id, the
// protection cancelled and gone from TWS's list before the MARKET order goes out.
TEST(CloseCommand, OnIbkrCancelsTheProtectionThenSendsAMarketOrderTheOtherWay) {
  auto script = std::make_shared<FakeScript>();
  script->broker_name = "ibkr";
  script->instrument.id = "265598";
  script->answer = "Order 1005 submitted";
  auto stop = order("12", "SELL", "STOP", 100);
  stop.stopPrice = 170;
  auto take = order("13", "SELL", "LIMIT", 100);
  take.limitPrice = 190;
  take.parentId = "11";
  script->positions = {long_aapl("265598", 100), long_aapl("9999", -3)};
  script->orders = {stop, take, order("14", "SELL", "LIMIT", 10)};
  script->orders_after_cancel = std::vector<types::Order>{order("14", "SELL", "LIMIT", 10)};
  auto r = fake::run_cli(fake::cli_of(Command::close, CloseArgs{"AAPL", "AAPL"}, false), "y", script,
                         fake::fake_session(script, "DU1"));
  EXPECT_EQ(r.status, ExitStatus::success) << r.err;
  EXPECT_EQ(r.err,
            "Position close to send:\n"
            "  Account:          DU1\n"
            "  Position code:    AAPL\n"
            "  Symbol:           AAPL\n"
            "  Order:            SELL 100 AAPL MARKET DAY\n"
            "  Cancel first:     order 12 (SELL 100 AAPL STOP 170.00)\n"
            "  Cancel first:     order 13 (SELL 100 AAPL LIMIT 190.00)\n"
            "Send? [y/N] ");
  EXPECT_EQ(r.calls, (Calls{"get_instrument_info AAPL", "get_positions", "get_orders", "cancel_order DU1 12",
                            "cancel_order DU1 13", "get_orders",
                            "place_order AAPL SELL 100 MARKET none DAY none none"}));
  EXPECT_EQ(r.out, "Order 1005 submitted\n");
}

TEST(CloseCommand, OnIbkrRefusesBeforeSendingWhatItCannotCloseCleanly) {
  struct Case {
    std::string label;
    std::vector<types::Position> positions;
    std::vector<types::Order> orders;
    std::optional<std::vector<types::Order>> after_cancel;
    std::string err_end;
    Calls sent;  // beyond the three reads
  };
  auto foreign = order("12", "SELL", "STOP", 100);
  foreign.placedByOtherClient = true;
  foreign.clientId = 0;
  auto stubborn = order("12", "SELL", "STOP", 100);
  stubborn.stopPrice = 170;
  const std::vector<Case> cases = {
      {"an option under the symbol", {long_aapl("9999")}, {},  std::nullopt,
       "close failed: No stock position in AAPL to close: the positions under that symbol are other "
       "contracts, which close does not close\n", {}},
      {"no position", {}, {}, std::nullopt, "close failed: No open position in AAPL to close\n", {}},
      {"another client's stop", {long_aapl()}, {foreign}, std::nullopt,
       "Not flat: order 12 is still working (placed by another client, id 0)\n", {}},
      {"a cancel TWS answered but still lists", {long_aapl()}, {stubborn}, std::vector<types::Order>{stubborn},
       "Send? [y/N] Not flat: order 12 (SELL 100 AAPL STOP 170.00) is still working; nothing was closed\n",
       {"cancel_order DU1 12", "get_orders"}},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<FakeScript>();
    script->broker_name = "ibkr";
    script->instrument.id = "265598";
    script->positions = c.positions;
    script->orders = c.orders;
    script->orders_after_cancel = c.after_cancel;
    auto r = fake::run_cli(fake::cli_of(Command::close, CloseArgs{"AAPL", "AAPL"}, false), "y", script,
                           fake::fake_session(script, "DU1"));
    EXPECT_EQ(r.status, ExitStatus::failure) << c.label;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << c.label << "\n" << r.err;
    Calls expected = {"get_instrument_info AAPL", "get_positions", "get_orders"};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(r.calls, expected) << c.label;
  }
}

TEST(CloseCommand, OnDxtradeClosesByCodeAfterCancellingStrayStops) {
  auto script = std::make_shared<FakeScript>();
  auto stop = order("7740009", "SELL", "STOP", 5);
  stop.account = "9120001";
  stop.stopPrice = 170;
  types::Position position = long_aapl("101", 5);
  position.accountId = "9120001";
  position.positionKey->positionCode = "P-1";
  script->orders = {stop};
  script->positions = {position};
  auto r = fake::run_cli(fake::cli_of(Command::close, CloseArgs{"P-1", "AAPL"}), std::nullopt, script,
                         session_of(script));
  EXPECT_EQ(r.status, ExitStatus::success) << r.err;
  EXPECT_EQ(r.calls, (Calls{"cancel_order 9120001 7740009", "close_position P-1 AAPL"}));
  EXPECT_TRUE(r.err.ends_with("  Cancel first:     order 7740009 (SELL 5 AAPL STOP 170.00)\n")) << r.err;
}

}  // namespace
}  // namespace vellix_cli
