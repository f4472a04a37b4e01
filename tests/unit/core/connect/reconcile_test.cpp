// The gap's diff: each kind of change a trader must hear of after a reconnect (a fill, a
// cancel, an order gone from the list, one placed elsewhere, a position moved, a stop lost
// while its position stayed as it was), and the silence about what did not change.
#include <gtest/gtest.h>

#include "connect/reconcile.hpp"
#include "support/state_fixtures.hpp"

namespace vellix_core::reconnect {
namespace {

namespace ts = state::testing_support;
using std::chrono::milliseconds;

types::Order order(const std::string& id, const std::string& symbol, const std::string& status,
                   const std::string& type = "LIMIT") {
  types::Order o = ts::order(id);
  o.instrument = symbol;
  o.status = status;
  o.type = type;
  o.side = "BUY";
  o.quantity = 100;
  return o;
}

types::Position held(const std::string& symbol, double quantity) {
  types::Position p = ts::position(symbol);
  p.quantity = quantity;
  return p;
}

state::AppState state_of(std::vector<types::Order> orders, std::vector<types::Position> positions) {
  state::AppState s;
  s.orders = std::move(orders);
  s.positions = std::move(positions);
  return s;
}

TEST(GapChanges, NamesEachChangeOnce) {
  types::Order filled = order("12", "AAPL", "FILLED");
  filled.filledQuantity = 100;
  filled.averagePrice = 181.05;
  types::Order partly = order("13", "MSFT", "WORKING");
  partly.filledQuantity = 40;
  partly.averagePrice = 410.5;
  const auto before = state_of({order("12", "AAPL", "WORKING"), order("13", "MSFT", "WORKING"),
                                order("15", "IBM", "WORKING"), order("16", "TSLA", "WORKING"),
                                order("17", "NVDA", "WORKING"), order("18", "F", "CANCELED")},
                               {held("IBM", 50), held("MSFT", 10)});
  const auto after = state_of({filled, partly, order("15", "IBM", "CANCELED"), order("17", "NVDA", "WORKING"),
                               order("20", "AMD", "WORKING")},
                              {held("AAPL", 100), held("MSFT", 50)});
  EXPECT_EQ(gap_changes(before, after),
            (std::vector<std::string>{"order 12 FILLED 100 AAPL @ 181.05", "order 13 WORKING 40 MSFT @ 410.5",
                                      "order 15 CANCELED", "order 16 no longer listed (filled or cancelled)",
                                      "order 20 new: BUY 100 AMD LIMIT WORKING", "position AAPL 0 → 100",
                                      "position IBM 50 → 0", "position MSFT 10 → 50"}));
}

// An order gone from the list is named by what the executions show of it; one they show no
// new fill for may still have been cancelled.
TEST(GapChanges, TheExecutionsNameWhatFilledOfAnOrderThatLeft) {
  types::Order partly = order("14", "IBM", "WORKING");
  partly.filledQuantity = 20;
  const auto before = state_of({order("12", "AAPL", "WORKING"), order("13", "MSFT", "WORKING"), partly,
                                order("15", "F", "WORKING")},
                               {});
  const std::vector<broker::OrderFill> fills = {{"12", "AAPL", "BUY", 100, 181.05},
                                                {"13", "MSFT", "BUY", 30, 410.5},
                                                {"14", "IBM", "BUY", 20, 150},
                                                {"99", "F", "BUY", 100, 12}};
  EXPECT_EQ(gap_changes(before, state_of({}, {}), fills),
            (std::vector<std::string>{"order 12 FILLED 100 AAPL @ 181.05",
                                      "order 13 no longer listed after 30 of 100 MSFT filled @ 410.5",
                                      "order 14 no longer listed (filled or cancelled)",
                                      "order 15 no longer listed (filled or cancelled)"}));
}

TEST(GapChanges, AStopThatLeftItsOpenPositionSaysItIsUnprotected) {
  types::Order stop = order("31", "AAPL", "WORKING", "STOP");
  stop.side = "SELL";
  stop.stopPrice = 170;
  // The cancel of a cancel-then-replace went through, the replacement never did.
  EXPECT_EQ(gap_changes(state_of({stop}, {held("AAPL", 100)}),
                        state_of({order("31", "AAPL", "CANCELED", "STOP")}, {held("AAPL", 100)})),
            std::vector<std::string>{"order 31 CANCELED, not replaced; AAPL unprotected"});
  EXPECT_EQ(gap_changes(state_of({stop}, {held("AAPL", 100)}), state_of({}, {held("AAPL", 100)})),
            std::vector<std::string>{"order 31 no longer working, not replaced; AAPL unprotected"});
  // Another stop protects it now: the old one was replaced.
  types::Order replacement = stop;
  replacement.orderId = "32";
  EXPECT_EQ(gap_changes(state_of({stop}, {held("AAPL", 100)}), state_of({replacement}, {held("AAPL", 100)})),
            (std::vector<std::string>{"order 31 no longer listed (filled or cancelled)",
                                      "order 32 new: SELL 100 AAPL STOP WORKING"}));
  // The stop filled part of the position: a fill, not a cancel left unmended.
  EXPECT_EQ(gap_changes(state_of({stop}, {held("AAPL", 100)}), state_of({}, {held("AAPL", 50)})),
            (std::vector<std::string>{"order 31 no longer listed (filled or cancelled)", "position AAPL 100 → 50"}));
  // The position is gone too: nothing is left to protect.
  EXPECT_EQ(gap_changes(state_of({stop}, {held("AAPL", 100)}), state_of({}, {})),
            (std::vector<std::string>{"order 31 no longer listed (filled or cancelled)", "position AAPL 100 → 0"}));
}

TEST(GapChanges, NothingChangedIsNoLine) {
  const auto same = state_of({order("12", "AAPL", "WORKING")}, {held("AAPL", 5)});
  EXPECT_TRUE(gap_changes(same, same).empty());
  EXPECT_TRUE(gap_changes(state::AppState{}, state::AppState{}).empty());
}

TEST(GapSummary, OneLineWithTheGapsLength) {
  EXPECT_EQ(gap_summary(milliseconds(134'000), {"order 12 FILLED 100 AAPL @ 181.05", "position AAPL 0 → 100"}),
            "While disconnected (2 min 14 s): order 12 FILLED 100 AAPL @ 181.05; position AAPL 0 → 100");
  EXPECT_EQ(gap_summary(milliseconds(2600), {}), "While disconnected (3 s): nothing changed");
  const std::vector<std::pair<std::int64_t, std::string>> lengths = {
      {0, "0 s"}, {59'499, "59 s"}, {60'000, "1 min 0 s"}, {3'599'000, "59 min 59 s"}, {3'780'000, "1 h 3 min"}};
  for (const auto& [ms, text] : lengths) EXPECT_EQ(gap_duration(milliseconds(ms)), text) << ms;
}

}  // namespace
}  // namespace vellix_core::reconnect
