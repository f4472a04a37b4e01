// Keys through the controller to what the broker link is asked: SAFE logs, arming, the
// question and its answer, IBKR closes that read positions first, cancels by the id each
// broker takes, and a disconnected screen that sends nothing.
#include "app/controller.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_fixture.hpp"

namespace vellix_tui {
namespace {

using namespace vellix_tui::testing;
using std::chrono::milliseconds;

const Key kBang = character_key(U'!');
const Key kHalf = character_key(U'C');
const Key kFlatten = character_key(U'F');

std::vector<Binding> bindings() {
  return {Binding{1, "Shift+!", kBang, HotkeyAction::limit_buy, 1.0, 0.05},
          Binding{2, "Shift+C", kHalf, HotkeyAction::close_half, std::nullopt, 0},
          Binding{3, "Shift+F", kFlatten, HotkeyAction::flatten, std::nullopt, 0}};
}

// AAPL focused with a quote, a long position and one working order.
struct Desk {
  explicit Desk(const std::string& broker, bool confirm = true)
      : state(broker, paper_account(), {"AAPL"}, kStart),
        c(HotkeyTrader(bindings(), RailSettings{confirm, {}, {}, false})) {
    state.apply(event::PriceUpdate{quote("AAPL", 187.70, 187.79, 187.75)}, kStart, kWall);
    Position held = position("AAPL", 100, 180);
    held.positionKey = vellix_core::types::PositionKey{"265598", "P-1"};
    state.apply(event::Positions{"ACC-1", {held}}, kStart, kWall);
    Order working = order("O-7", "AAPL", "BUY", 5, 150.0, "WORKING");
    working.orderChainId = "C-7";
    state.apply(event::Orders{"ACC-1", {working}}, kStart, kWall);
    c.start(state);
  }

  std::vector<BrokerRequest> key(const Key& k, milliseconds after = milliseconds(0)) {
    return c.handle_key(k, state, kStart + after, kWall);
  }
  std::string last_log() const { return state.log_entries().back().text; }

  ScreenState state;
  Controller c;
};

TEST(HotkeyTrading, SafeLogsArmedAsksAndYesSendsWhatWasShown) {
  Desk desk("dxtrade");
  EXPECT_TRUE(desk.key(kBang).empty());
  EXPECT_EQ(desk.last_log(), "SAFE, not sent: BUY 1 AAPL LIMIT 187.84 on ACC-1");

  desk.key(character_key(U'a'));
  EXPECT_EQ(desk.last_log(), "ARMED: hotkeys send orders on ACC-1");
  EXPECT_TRUE(desk.key(kBang, milliseconds(600)).empty());
  EXPECT_EQ(desk.c.mode(), Mode::confirm);
  EXPECT_EQ(desk.last_log(), "Send BUY 1 AAPL LIMIT 187.84 on ACC-1? y/n");
  // The quote moves while the question waits: `y` still sends the price that was shown.
  desk.state.apply(event::PriceUpdate{quote("AAPL", 190, 190.5, 190)}, kStart, kWall);
  const auto sent = desk.key(character_key(U'y'), milliseconds(900));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, RequestKind::send);
  ASSERT_EQ(sent[0].outgoing.orders.size(), 1u);
  EXPECT_EQ(sent[0].outgoing.orders[0].ticket,
            (OrderTicket{"ACC-1", "AAPL", "BUY", 1, "LIMIT", 187.84, std::nullopt, std::nullopt,
                         std::nullopt}));
  EXPECT_EQ(desk.c.mode(), Mode::normal);

  // Unanswered, the same chord is a repeat; answered, it asks again, and the same key drops it.
  desk.key(kBang, milliseconds(2000));
  EXPECT_EQ(desk.last_log(), "Dropped repeated Shift+! on AAPL");
  desk.c.on_sent(sent[0].id);
  desk.key(kBang, milliseconds(3000));
  EXPECT_EQ(desk.c.mode(), Mode::confirm);
  EXPECT_TRUE(desk.key(kBang, milliseconds(3100)).empty());
  EXPECT_EQ(desk.last_log(), "Not sent: BUY 1 AAPL LIMIT 190.55");  // at the new ask
  EXPECT_EQ(desk.c.mode(), Mode::normal);
}

TEST(HotkeyTrading, IbkrClosesReadPositionsAfreshFirst) {
  Desk desk("ibkr", false);
  desk.key(character_key(U'a'));
  const auto read = desk.key(kHalf);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].kind, RequestKind::read_positions);
  EXPECT_EQ(read[0].symbols, std::vector<std::string>{"AAPL"});  // the stock's id is not known
  // While the read is out, pressing again is a repeat, not a second close.
  EXPECT_TRUE(desk.key(kHalf, milliseconds(700)).empty());
  EXPECT_EQ(desk.last_log(), "Dropped repeated Shift+C on AAPL");

  // The broker now reports 40, not the 100 on screen; the stock's id comes along.
  Position now_held = position("AAPL", 40, 180);
  now_held.positionKey = vellix_core::types::PositionKey{"265598", "AAPL"};
  vellix_core::types::Instrument stock;
  stock.id = "265598";
  stock.symbol = "AAPL";
  const auto sent = desk.c.on_positions(read[0].id, std::vector<Position>{now_held}, {stock},
                                        desk.state, kStart + milliseconds(20), kWall);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].outgoing.shown, "SELL 20 AAPL MARKET on ACC-1");

  // A read that never answers sends nothing, even when its answer comes late.
  desk.c.on_sent(sent[0].id);
  const auto slow = desk.key(kHalf, milliseconds(1300));
  ASSERT_EQ(slow.size(), 1u);
  (void)desk.c.tick(desk.state, kStart + milliseconds(1300) + kPositionsReadLimit, kWall);
  EXPECT_EQ(desk.last_log(), "Not sent: positions for AAPL not read within 3 s");
  EXPECT_TRUE(desk.c.on_positions(slow[0].id, std::vector<Position>{now_held}, {}, desk.state,
                                  kStart + std::chrono::seconds(9), kWall)
                  .empty());
}

TEST(HotkeyTrading, CancelsUseEachBrokersIdAndFlattenAlwaysAsks) {
  Desk desk("dxtrade", false);
  desk.key(named_key(KeyCode::tab));
  desk.key(named_key(KeyCode::tab));  // the orders pane: its first row is selected
  // SAFE sends nothing, cancels included: a stray key must not pull a protective order.
  EXPECT_TRUE(desk.key(named_key(KeyCode::del)).empty());
  EXPECT_EQ(desk.last_log(),
            "SAFE, not sent: cancel of order O-7 (BUY 5 AAPL LIMIT 150.00) on ACC-1");
  desk.key(character_key(U'a'));
  const auto cancel = desk.key(named_key(KeyCode::del));
  ASSERT_EQ(cancel.size(), 1u);
  ASSERT_EQ(cancel[0].outgoing.cancels.size(), 1u);
  EXPECT_EQ(cancel[0].outgoing.cancels[0],
            (PlannedCancel{"ACC-1", "C-7", "order O-7 (BUY 5 AAPL LIMIT 150.00) on ACC-1"}));

  EXPECT_TRUE(desk.key(kFlatten).empty());
  EXPECT_EQ(desk.last_log(), "Flatten ACC-1: cancel 1 orders and close 1 positions? y/n");
  const auto flat = desk.key(character_key(U'y'));
  ASSERT_EQ(flat.size(), 1u);
  EXPECT_EQ(flat[0].outgoing.orders.at(0).shown, "CLOSE 100 AAPL position P-1 on ACC-1");

  Desk ibkr("ibkr", true);
  ibkr.key(named_key(KeyCode::tab));
  ibkr.key(named_key(KeyCode::tab));
  ibkr.key(character_key(U'a'));
  ibkr.key(character_key(U'd'));
  EXPECT_EQ(ibkr.last_log(), "Cancel order O-7 (BUY 5 AAPL LIMIT 150.00) on ACC-1? y/n");
  EXPECT_EQ(ibkr.key(character_key(U'y')).at(0).outgoing.cancels.at(0).order_id, "O-7");
}

TEST(HotkeyTrading, DisconnectedScreenSendsNothingAndDisarms) {
  Desk desk("ibkr", false);
  desk.key(character_key(U'a'));
  (void)desk.c.tick(desk.state, kStart, kWall);
  desk.state.on_channel_closed(kWall);
  (void)desk.c.tick(desk.state, kStart, kWall);
  EXPECT_EQ(desk.last_log(), "SAFE: disarmed, connection lost");
  EXPECT_TRUE(desk.key(kBang).empty());
  EXPECT_EQ(desk.last_log(), "Not sent: screen is DISCONNECTED");
  desk.key(character_key(U'a'));
  EXPECT_EQ(desk.last_log(), "Not armed: screen is DISCONNECTED");
}

TEST(HotkeyTrading, FocusedSymbolsDetailsAreFetchedOnce) {
  Desk desk("ibkr");
  const auto first = desk.c.tick(desk.state, kStart, kWall);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (BrokerRequest{RequestKind::instrument_details, {}, "AAPL"}));
  EXPECT_TRUE(desk.c.tick(desk.state, kStart, kWall).empty());
}

}  // namespace
}  // namespace vellix_tui
