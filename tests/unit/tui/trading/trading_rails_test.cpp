// The rails between a key and the broker: nothing leaves SAFE, a question sends exactly what
// it showed and expires, limits hold back opening orders but never closing ones, repeats and
// impatient presses never send twice, and a failing link disarms.
#include "trading/trading_rails.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellix_tui {
namespace {

using std::chrono::milliseconds;
using vellix_core::types::Account;

const SteadyTime kT0 = SteadyTime{} + std::chrono::hours(1);
const PressKey kBang{"Shift+!", "AAPL"};

Account account(bool paper) {
  Account a;
  a.id = "ACC1";
  a.paper = paper;
  return a;
}

Outgoing buy(double quantity, std::optional<double> price, Closing closing = Closing::no) {
  OrderTicket t{"ACC1", "AAPL", "BUY", quantity, price ? "LIMIT" : "MARKET", price,
                std::nullopt, std::nullopt, std::nullopt};
  std::string shown = describe(t, 2);
  Outgoing out = order_outgoing({PlannedOrder{std::move(t), shown}}, closing);
  out.no_market_price = "no ask for AAPL";
  return out;
}

TradingRails armed_rails(RailSettings settings) {
  TradingRails rails(settings);
  EXPECT_EQ(rails.toggle_arm(account(true), LinkState::connected).step, ArmStep::armed);
  return rails;
}

// The decision as one line: what is logged, asked, or sent.
std::string said(const RailDecision& d) {
  switch (d.kind) {
    case RailDecision::Kind::log: return d.text;
    case RailDecision::Kind::ask: return "ask: " + d.text;
    case RailDecision::Kind::send: return "send: " + d.outgoing.shown;
  }
  return "?";
}

TEST(TradingRails, StartsSafeAndArmsPaperAtOnceLiveByTypedId) {
  TradingRails rails(RailSettings{false, {}, {}, false});
  EXPECT_FALSE(rails.armed());
  EXPECT_EQ(said(rails.submit(buy(1, 187.84), LinkState::connected, kBang, kT0)),
            "SAFE, not sent: BUY 1 AAPL LIMIT 187.84 on ACC1");

  auto live = rails.toggle_arm(account(false), LinkState::connected);
  EXPECT_EQ(live.step, ArmStep::ask_account_id);
  EXPECT_FALSE(rails.armed());
  EXPECT_EQ(rails.arm_with_typed_id("ACC2", account(false), LinkState::connected).step,
            ArmStep::refused);
  EXPECT_EQ(rails.arm_with_typed_id("ACC1", account(false), LinkState::connected).text,
            "ARMED: hotkeys send orders on ACC1");
  EXPECT_TRUE(rails.armed());
  EXPECT_EQ(said(rails.submit(buy(1, 187.84), LinkState::connected, kBang, kT0)),
            "send: BUY 1 AAPL LIMIT 187.84 on ACC1");
  EXPECT_EQ(rails.toggle_arm(account(false), LinkState::connected).text,
            "SAFE: hotkeys send nothing");

  TradingRails read_only(RailSettings{false, {}, {}, true});
  EXPECT_EQ(read_only.toggle_arm(account(true), LinkState::connected).step, ArmStep::refused);
  EXPECT_EQ(read_only.arm_with_typed_id("ACC1", account(false), LinkState::connected).step,
            ArmStep::refused);
  EXPECT_EQ(rails.toggle_arm(account(true), LinkState::degraded).text,
            "Not armed: screen is DEGRADED");
}

TEST(TradingRails, LimitsHoldBackOpeningOrdersOnly) {
  struct Case {
    std::string name;
    RailSettings settings;
    Outgoing outgoing;
    std::string expected;
  };
  const RailSettings qty{false, 100.0, {}, false};
  const RailSettings value{false, {}, 50000.0, false};
  Outgoing market_valued = buy(300, std::nullopt);
  market_valued.market_price = 187.5;
  const std::vector<Case> cases = {
      {"quantity above", qty, buy(500, 187.84),
       "Not sent: quantity 500 above max_order_quantity 100"},
      {"quantity at the limit", qty, buy(100, 187.84), "send: BUY 100 AAPL LIMIT 187.84 on ACC1"},
      {"value of a limit order", value, buy(300, 187.84),
       "Not sent: value 56352.00 above max_order_value 50000"},
      {"value of a market order at the ask", value, market_valued,
       "Not sent: value 56250.00 above max_order_value 50000"},
      {"market order without its quote", value, buy(1, std::nullopt),
       "Not sent: no ask for AAPL to value against max_order_value"},
      {"market order without a value limit", qty, buy(1, std::nullopt),
       "send: BUY 1 AAPL MARKET on ACC1"},
      {"closing is never held back", RailSettings{false, 1.0, 1.0, false},
       buy(500, std::nullopt, Closing::yes), "send: BUY 500 AAPL MARKET on ACC1"},
  };
  for (const Case& c : cases) {
    TradingRails rails = armed_rails(c.settings);
    EXPECT_EQ(said(rails.submit(c.outgoing, LinkState::connected, std::nullopt, kT0)), c.expected)
        << c.name;
  }
}

TEST(TradingRails, QuestionSendsWhatItShowedOrDropsIt) {
  TradingRails rails = armed_rails(RailSettings{});
  EXPECT_EQ(said(rails.submit(buy(1, 187.84), LinkState::connected, kBang, kT0)),
            "ask: Send BUY 1 AAPL LIMIT 187.84 on ACC1? y/n");
  const RailDecision yes = rails.answer(true, LinkState::connected, kT0 + milliseconds(900));
  ASSERT_EQ(yes.kind, RailDecision::Kind::send);
  EXPECT_EQ(yes.outgoing, buy(1, 187.84));
  EXPECT_FALSE(rails.asking());

  (void)rails.submit(buy(2, 187.84), LinkState::connected, std::nullopt, kT0);
  EXPECT_EQ(said(rails.answer(false, LinkState::connected, kT0)),
            "Not sent: BUY 2 AAPL LIMIT 187.84");

  (void)rails.submit(buy(3, 187.84), LinkState::connected, std::nullopt, kT0);
  EXPECT_EQ(rails.expire(kT0 + milliseconds(9999)), std::nullopt);
  EXPECT_EQ(rails.expire(kT0 + std::chrono::seconds(10)),
            "Not sent: BUY 3 AAPL LIMIT 187.84 - no answer within 10 s");

  // A change of the link drops the question; a `y` after it sends nothing.
  (void)rails.on_link(LinkState::connected);
  (void)rails.submit(buy(4, 187.84), LinkState::connected, std::nullopt, kT0);
  EXPECT_EQ(rails.on_link(LinkState::degraded),
            (std::vector<std::string>{
                "Not sent: BUY 4 AAPL LIMIT 187.84 - connection changed to DEGRADED",
                "SAFE: disarmed, connection degraded"}));
  EXPECT_EQ(rails.answer(true, LinkState::degraded, kT0).kind, RailDecision::Kind::log);

  // Flatten asks even when confirmations are off.
  TradingRails quick = armed_rails(RailSettings{false, {}, {}, false});
  Outgoing flatten = buy(1, std::nullopt, Closing::yes);
  flatten.asking = Asking::always;
  EXPECT_EQ(quick.submit(flatten, LinkState::connected, std::nullopt, kT0).kind,
            RailDecision::Kind::ask);
}

TEST(TradingRails, RepeatGuardDropsAutoRepeatAndUnansweredPresses) {
  TradingRails rails = armed_rails(RailSettings{false, {}, {}, false});
  EXPECT_EQ(rails.repeated(kBang, kT0), std::nullopt);
  const RailDecision sent = rails.submit(buy(1, 187.84), LinkState::connected, kBang, kT0);
  ASSERT_EQ(sent.kind, RailDecision::Kind::send);
  // Auto-repeat every 30 ms keeps restarting the window.
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(rails.repeated(kBang, kT0 + milliseconds(30 * i)),
              "Dropped repeated Shift+! on AAPL");
  }
  // Another symbol or chord is another press.
  EXPECT_EQ(rails.repeated(PressKey{"Shift+!", "MSFT"}, kT0 + milliseconds(10)), std::nullopt);
  // Long after, but the order is still unanswered.
  EXPECT_TRUE(rails.repeated(kBang, kT0 + std::chrono::seconds(5)));
  rails.answered(sent.send_id);
  EXPECT_TRUE(rails.repeated(kBang, kT0 + std::chrono::seconds(5) + milliseconds(499)));
  EXPECT_EQ(rails.repeated(kBang, kT0 + std::chrono::seconds(6)), std::nullopt);
}

TEST(TradingRails, NothingGoesOutOffConnectedAndFailingLinksDisarm) {
  TradingRails rails = armed_rails(RailSettings{false, {}, {}, false});
  EXPECT_EQ(said(rails.submit(buy(1, 187.84), LinkState::disconnected, kBang, kT0)),
            "Not sent: screen is DISCONNECTED");
  EXPECT_TRUE(rails.on_link(LinkState::connected).empty());
  EXPECT_EQ(rails.on_link(LinkState::disconnected),
            std::vector<std::string>{"SAFE: disarmed, connection lost"});
  EXPECT_FALSE(rails.armed());
  EXPECT_TRUE(rails.on_link(LinkState::connected).empty());  // coming back does not re-arm
  EXPECT_FALSE(rails.armed());

  TradingRails focused = armed_rails(RailSettings{});
  (void)focused.submit(buy(1, 187.84), LinkState::connected, kBang, kT0);
  EXPECT_EQ(focused.on_focus_lost(),
            (std::vector<std::string>{"Not sent: BUY 1 AAPL LIMIT 187.84 - focus lost",
                                      "SAFE: disarmed, focus lost"}));
  TradingRails switched = armed_rails(RailSettings{});
  EXPECT_EQ(switched.on_account("ACC2"),
            std::vector<std::string>{"SAFE: disarmed, account changed"});
}

}  // namespace
}  // namespace vellix_tui
