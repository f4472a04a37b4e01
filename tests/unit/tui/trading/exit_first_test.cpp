// A close's exits handled before the close: what the trader asks the link to send (cancels
// that guard the close, an exit cut down to what close_half leaves, another client's stop
// named and asked about even with confirmations off), and what the link does with it (the
// cancel answered before the close goes, a close held when its exit still stands, and the
// lines that name what flatten and cancel-all left).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/screen_fixture.hpp"
#include "trading/hotkey_trader.hpp"
#include "trading/outgoing_run.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::milliseconds;
using vellix_core::Error;
using vellix_core::Result;

const Key kClose = character_key(U'X');
const Key kHalf = character_key(U'C');
const Key kFlatten = character_key(U'F');
const Key kCancelAll = character_key(U'K');

Order stop(const std::string& id, double quantity, double trigger, bool foreign) {
  Order o = order(id, "AAPL", "SELL", quantity, std::nullopt, "Submitted");
  o.type = "STP";
  o.stopPrice = trigger;
  if (foreign) {
    o.placedByOtherClient = true;
    o.clientId = 0;
  }
  return o;
}

// IBKR, ARMED, confirmations off; long 100 AAPL with the given exits and a buy limit in MSFT.
struct Desk {
  explicit Desk(std::vector<Order> exits) : state("ibkr", paper_account(), {"AAPL"}, kStart) {
    trader = HotkeyTrader(
        {Binding{1, "Shift+X", kClose, HotkeyAction::close_position, std::nullopt, 0},
         Binding{2, "Shift+C", kHalf, HotkeyAction::close_half, std::nullopt, 0},
         Binding{3, "Shift+F", kFlatten, HotkeyAction::flatten, std::nullopt, 0},
         Binding{4, "Shift+K", kCancelAll, HotkeyAction::cancel_all, std::nullopt, 0}},
        RailSettings{false, {}, {}, false});
    state.apply(event::PriceUpdate{quote("AAPL", 187.70, 187.79, 187.75)}, kStart, kWall);
    exits.push_back(order("9", "MSFT", "BUY", 5, 300.0, "Submitted"));
    state.apply(event::Orders{"ACC-1", exits}, kStart, kWall);
    held.positionKey = vellix_core::types::PositionKey{"265598", "AAPL"};
    stock.id = "265598";
    stock.symbol = "AAPL";
    (void)trader.tick(std::string("AAPL"), state, kStart, kWall);
    trader.toggle_arm(state, kStart, kWall);
  }

  // The key, then the afresh read of positions IBKR's closes wait on.
  std::vector<BrokerRequest> press(const Key& key, milliseconds after = milliseconds(0)) {
    const auto read =
        trader.press(*trader.binding_for(key), std::string("AAPL"), state, kStart + after, kWall);
    if (read.empty() || read[0].kind != RequestKind::read_positions) return read;
    return trader.on_positions(read[0].id, std::vector<Position>{held}, {stock}, state,
                               kStart + after, kWall);
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    for (const auto& entry : state.log_entries()) lines.push_back(entry.text);
    return lines;
  }

  ScreenState state;
  HotkeyTrader trader;
  Position held = position("AAPL", 100, 180);
  vellix_core::types::Instrument stock;
};

TEST(ExitFirst, FullClosesCancelOwnExitsAndGuardTheCloseWithThem) {
  Desk desk({stop("12", 100, 170, false)});
  const auto sent = desk.press(kClose);
  ASSERT_EQ(sent.size(), 1u);
  const Outgoing& out = sent[0].outgoing;
  EXPECT_EQ(out.cancels, (std::vector<PlannedCancel>{
                             {"ACC-1", "12", "order 12 (SELL 100 AAPL STP 170.00) on ACC-1", "AAPL"}}));
  ASSERT_EQ(out.orders.size(), 1u);
  EXPECT_EQ(out.orders[0].shown, "SELL 100 AAPL MARKET on ACC-1");

  // Flatten cancels every working order; only the exit guards its position's close.
  desk.trader.on_sent(sent[0].id);
  EXPECT_TRUE(desk.press(kFlatten).empty());
  EXPECT_EQ(desk.log().back(), "Flatten ACC-1: cancel 2 orders and close 1 positions? y/n");
  const auto yes = desk.trader.answer(true, desk.state, kStart, kWall);
  ASSERT_EQ(yes.size(), 1u);
  ASSERT_EQ(yes[0].outgoing.cancels.size(), 2u);
  EXPECT_EQ(yes[0].outgoing.cancels[0].guards, std::optional<std::string>("AAPL"));
  EXPECT_EQ(yes[0].outgoing.cancels[1].guards, std::nullopt);
  EXPECT_TRUE(yes[0].outgoing.names_shortfall);
}

TEST(ExitFirst, CloseHalfCutsLargerExitsToWhatRemains) {
  Desk desk({stop("12", 100, 170, false), stop("13", 30, 160, false)});
  const auto sent = desk.press(kHalf);
  ASSERT_EQ(sent.size(), 1u);
  const Outgoing& out = sent[0].outgoing;
  EXPECT_TRUE(out.cancels.empty());
  ASSERT_EQ(out.changes.size(), 1u);  // the 30-share stop already fits the 50 left
  EXPECT_EQ(out.changes[0].order_id, "12");
  EXPECT_EQ(out.changes[0].change.quantity, std::optional<double>(50));
  EXPECT_EQ(out.changes[0].guards, "AAPL");
  EXPECT_EQ(out.changes[0].shown, "order 12 (SELL 100 AAPL STP 170.00) to 50 on ACC-1");
  EXPECT_EQ(out.orders.at(0).shown, "SELL 50 AAPL MARKET on ACC-1");
}

TEST(ExitFirst, AnotherClientsExitIsNamedAndAskedAboutWithConfirmationsOff) {
  Desk desk({stop("12", 50, 170, true)});
  EXPECT_TRUE(desk.press(kClose).empty());
  EXPECT_TRUE(desk.trader.asking());
  const auto log = desk.log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[log.size() - 3], "To send: SELL 100 AAPL MARKET on ACC-1");
  EXPECT_EQ(log[log.size() - 2],
            "Cannot cancel order 12 (SELL 50 AAPL STP 170.00) placed by client 0 from here");
  EXPECT_EQ(desk.trader.rails().question(),
            "Close AAPL? Order 12 stays working: it opens a position if it triggers. y/n");
  EXPECT_TRUE(desk.trader.answer(false, desk.state, kStart, kWall).empty());

  // Yes sends the close without touching that order, and says afterwards that it still works.
  (void)desk.press(kClose, milliseconds(600));
  const auto yes = desk.trader.answer(true, desk.state, kStart + milliseconds(700), kWall);
  ASSERT_EQ(yes.size(), 1u);
  EXPECT_TRUE(yes[0].outgoing.cancels.empty());
  EXPECT_EQ(yes[0].outgoing.left,
            std::vector<std::string>{
                "Not flat: order 12 (SELL 50 AAPL STP 170.00) placed by client 0 is still working"});
}

TEST(ExitFirst, CancelAllLeavesAnotherClientsOrderOutAndNamesIt) {
  Desk desk({stop("12", 50, 170, true), stop("14", 50, 165, false)});
  const auto sent = desk.press(kCancelAll);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].outgoing.cancels.size(), 1u);
  EXPECT_EQ(sent[0].outgoing.cancels[0].order_id, "14");
  EXPECT_EQ(sent[0].outgoing.left.size(), 1u);
}

// A broker that records every call and refuses the ids it is told to.
class Recorder : public vellix_core::broker::BrokerHandle {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> refuse;

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& type, std::optional<double>, const std::string&,
                                  const std::optional<std::string>&,
                                  const std::optional<std::string>&) override {
    calls.push_back(fmt::format("place {} {} {} {}", side, quantity, symbol, type));
    return std::string("Order 1001 submitted");
  }
  Result<vellix_core::broker::OrderAnswer> modify_order(
      const std::string&, const std::string& id, const vellix_core::types::OrderChange& change) override {
    calls.push_back(fmt::format("modify {} to {}", id, change.quantity.value_or(0)));
    if (refused(id)) return Error::config("Order " + id + " is filled", Error::Cause::refused);
    return vellix_core::broker::OrderAnswer{{id}, "Order " + id + " changed", std::nullopt};
  }
  Result<std::string> cancel_order(const std::string&, const std::string& id) override {
    calls.push_back("cancel " + id);
    if (refused(id)) return Error::config("no confirmation within 5 s", Error::Cause::timed_out);
    return "Order " + id + " cancelled";
  }
  Result<std::string> close_position(const std::string& code, const std::string&) override {
    calls.push_back("close " + code);
    return std::string("closed");
  }
  Result<std::vector<vellix_core::types::SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<vellix_core::types::SymbolSuggest>{};
  }
  Result<vellix_core::types::Instrument> get_instrument_info(const std::string&) override {
    return vellix_core::types::Instrument{};
  }
  Result<void> switch_account(const std::string&) override { return vellix_core::ok(); }
  std::string broker_name() const override { return "ibkr"; }

 private:
  bool refused(const std::string& id) const {
    return std::find(refuse.begin(), refuse.end(), id) != refuse.end();
  }
};

struct Sent {
  std::vector<std::string> calls;
  std::vector<std::string> lines;
};

Sent run(const Outgoing& outgoing, std::vector<std::string> refuse = {}) {
  Recorder broker;
  broker.refuse = std::move(refuse);
  Sent out;
  run_outgoing(
      outgoing, broker, [](const Error& e) { return e.display(); },
      [&](LogLevel, std::string line) { out.lines.push_back(std::move(line)); });
  out.calls = broker.calls;
  return out;
}

Outgoing flatten_two() {
  Outgoing o;
  o.cancels = {{"ACC-1", "12", "order 12 (SELL 100 AAPL STP 170.00) on ACC-1", "AAPL"},
               {"ACC-1", "9", "order 9 (BUY 5 MSFT LIMIT 300.00) on ACC-1"}};
  o.orders = {{OrderTicket{"ACC-1", "AAPL", "SELL", 100, "MARKET", std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt},
               "SELL 100 AAPL MARKET on ACC-1"},
              {OrderTicket{"ACC-1", "TSLA", "BUY", 20, "MARKET", std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt},
               "BUY 20 TSLA MARKET on ACC-1"}};
  o.names_shortfall = true;
  return o;
}

TEST(ExitFirst, CancelsAreAnsweredBeforeTheCloseAndAStandingExitHoldsItsClose) {
  const Sent clean = run(flatten_two());
  EXPECT_EQ(clean.calls, (std::vector<std::string>{"cancel 12", "cancel 9", "place SELL 100 AAPL MARKET",
                                                   "place BUY 20 TSLA MARKET"}));
  for (const auto& line : clean.lines) EXPECT_EQ(line.find("Not flat"), std::string::npos) << line;

  // The AAPL stop's cancel is not confirmed: AAPL is not closed (its stop would open a short
  // once the position is gone), TSLA is, and what is left is named last.
  const Sent held = run(flatten_two(), {"12"});
  EXPECT_EQ(held.calls, (std::vector<std::string>{"cancel 12", "cancel 9", "place BUY 20 TSLA MARKET"}));
  ASSERT_GE(held.lines.size(), 2u);
  EXPECT_EQ(held.lines[held.lines.size() - 2],
            "Not flat: order 12 (SELL 100 AAPL STP 170.00) is still working");
  EXPECT_EQ(held.lines.back(), "Not flat: the AAPL position is still open");

  // A refused cancel of an order that guards nothing does not hold a close; flatten names it.
  const Sent other = run(flatten_two(), {"9"});
  EXPECT_EQ(other.calls.size(), 4u);
  EXPECT_EQ(other.lines.back(), "Not flat: order 9 (BUY 5 MSFT LIMIT 300.00) is still working");
}

TEST(ExitFirst, AResizeGoesBeforeThePartialCloseAndARefusedOneHoldsIt) {
  Outgoing half;
  vellix_core::types::OrderChange to_50;
  to_50.quantity = 50;
  half.changes = {{"ACC-1", "12", to_50, "order 12 (SELL 100 AAPL STP 170.00) to 50 on ACC-1", "AAPL"}};
  half.orders = {{OrderTicket{"ACC-1", "AAPL", "SELL", 50, "MARKET", std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt},
                  "SELL 50 AAPL MARKET on ACC-1"}};
  EXPECT_EQ(run(half).calls, (std::vector<std::string>{"modify 12 to 50", "place SELL 50 AAPL MARKET"}));
  const Sent refused = run(half, {"12"});
  EXPECT_EQ(refused.calls, std::vector<std::string>{"modify 12 to 50"});
  EXPECT_EQ(refused.lines.back(), "Not flat: the AAPL position is still open");
}

}  // namespace
}  // namespace vellix_tui
