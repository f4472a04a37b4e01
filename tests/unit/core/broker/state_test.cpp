// AppState: what each event does to the state (the debug lines are checked elsewhere).
#include <gtest/gtest.h>

#include "broker/state.hpp"
#include "support/state_fixtures.hpp"

namespace vellix_core::state {
namespace {

using namespace testing_support;
using types::ShortLocateStatus;

std::vector<std::optional<std::string>> order_ids(const AppState& s) {
  std::vector<std::optional<std::string>> ids;
  for (const auto& o : s.orders) ids.push_back(o.orderId);
  return ids;
}

std::vector<std::optional<std::string>> position_symbols(const AppState& s) {
  std::vector<std::optional<std::string>> symbols;
  for (const auto& p : s.positions) symbols.push_back(p.symbol);
  return symbols;
}

using Ids = std::vector<std::optional<std::string>>;

// A state whose current account is A among A and B, holding one order and one position of A.
class WithCurrentAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    state.apply(accounts({"A", "B"}, "A"));
    state.apply(ev::Orders{"A", {order("a1")}});
    state.apply(ev::Positions{"A", {position("AAPL")}});
  }
  AppState state;
};

TEST(IsCurrentAccount, EmptyIdAndNoCurrentAccountAlwaysPass) {
  AppState none;
  EXPECT_TRUE(none.is_current_account(""));
  EXPECT_TRUE(none.is_current_account("A"));
  EXPECT_EQ(none.current_account_id(), std::nullopt);

  AppState s;
  s.apply(accounts({"A", "B"}, "A"));
  EXPECT_EQ(s.current_account_id(), "A");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true}, {"A", true}, {"B", false}, {"a", false}, {"A ", false}, {"AA", false}};
  for (const auto& [id, expected] : cases) EXPECT_EQ(s.is_current_account(id), expected) << id;
}

TEST(Buffering, OrdersAndPositionsWaitForTheCurrentAccount) {
  AppState s;
  s.apply(ev::Orders{"A", {order("a1"), order("a2")}});
  s.apply(ev::Orders{"B", {order("b1")}});
  s.apply(ev::Positions{"A", {position("AAPL")}});
  s.apply(ev::Positions{"B", {position("MSFT")}});
  EXPECT_TRUE(s.orders.empty());
  EXPECT_TRUE(s.positions.empty());
  EXPECT_EQ(s.buffered_orders.size(), 2u);

  s.apply(accounts({"A", "B"}, "A"));
  EXPECT_EQ(order_ids(s), (Ids{"a1", "a2"}));
  EXPECT_EQ(position_symbols(s), (Ids{"AAPL"}));
  // B's lists are not kept for a later switch: only the current account is tracked.
  EXPECT_TRUE(s.buffered_orders.empty());
  EXPECT_TRUE(s.buffered_positions.empty());
}

TEST(Buffering, ALaterListForTheSameAccountReplacesTheEarlier) {
  AppState s;
  s.apply(ev::Orders{"A", {order("old")}});
  s.apply(ev::Orders{"A", {order("new1"), order("new2")}});
  s.apply(accounts({"A"}, "A"));
  EXPECT_EQ(order_ids(s), (Ids{"new1", "new2"}));
}

TEST(Buffering, EmptyAccountIdGoesStraightIn) {
  AppState s;
  s.apply(ev::Orders{"", {order("x")}});
  s.apply(ev::Positions{"", {position("AAPL")}});
  EXPECT_EQ(order_ids(s), (Ids{"x"}));
  EXPECT_EQ(position_symbols(s), (Ids{"AAPL"}));
  EXPECT_TRUE(s.buffered_orders.empty());
}

TEST(Buffering, AnAccountListWithoutCurrentAccountKeepsTheBuffers) {
  AppState s;
  s.apply(ev::Orders{"A", {order("a1")}});
  s.apply(accounts({"A", "B"}, std::nullopt));
  EXPECT_TRUE(s.orders.empty());
  s.apply(accounts({"A", "B"}, "A"));
  EXPECT_EQ(order_ids(s), (Ids{"a1"}));
}

TEST(Buffering, ASwitchDropsTheBuffersInsteadOfApplyingThemLater) {
  AppState s;
  s.apply(accounts({"A", "B"}, std::nullopt));
  s.apply(ev::Orders{"A", {order("stale")}});
  s.apply(ev::AccountSwitched{"A"});
  EXPECT_TRUE(s.orders.empty());  // the buffers are not consulted by a switch
  s.apply(ev::Orders{"A", {order("fresh")}});
  s.apply(accounts({"A", "B"}, "A"));
  EXPECT_EQ(order_ids(s), (Ids{"fresh"}));
}

TEST_F(WithCurrentAccount, ListsOfOtherAccountsAreDroppedAndEmptyIdsReplace) {
  state.apply(ev::Orders{"B", {order("b1")}});
  state.apply(ev::Positions{"B", {position("MSFT")}});
  EXPECT_EQ(order_ids(state), (Ids{"a1"}));
  EXPECT_EQ(position_symbols(state), (Ids{"AAPL"}));
  EXPECT_TRUE(state.buffered_orders.empty());

  state.apply(ev::Orders{"A", {order("a2")}});
  EXPECT_EQ(order_ids(state), (Ids{"a2"}));
  state.apply(ev::Orders{"", {order("x")}});
  EXPECT_EQ(order_ids(state), (Ids{"x"}));
  state.apply(ev::Orders{"A", {}});
  EXPECT_TRUE(state.orders.empty());
}

TEST_F(WithCurrentAccount, RepeatedAccountListKeepsPositionsOrdersAndMetrics) {
  state.apply(ev::AccountMetrics{equity(10.0), "A"});
  state.apply(accounts({"A", "B", "C"}, "A"));
  EXPECT_EQ(order_ids(state), (Ids{"a1"}));
  EXPECT_EQ(position_symbols(state), (Ids{"AAPL"}));
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 10.0);
  EXPECT_EQ(state.accounts.size(), 3u);
}

TEST_F(WithCurrentAccount, AccountChangeEmptiesListsAndShowsCachedMetrics) {
  state.apply(ev::AccountMetrics{equity(10.0), "A"});
  state.apply(ev::AccountMetrics{equity(20.0), "B"});
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 10.0);  // B's figures only go to the cache

  state.apply(accounts({"A", "B"}, "B"));
  EXPECT_EQ(state.current_account_id(), "B");
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.positions.empty());
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 20.0);

  state.apply(accounts({"A", "B", "C"}, "C"));  // never had metrics
  EXPECT_FALSE(state.metrics);
  state.apply(accounts({"A", "B", "C"}, std::nullopt));
  EXPECT_FALSE(state.current_account);
  EXPECT_FALSE(state.metrics);
}

TEST(Metrics, BeforeAnyCurrentAccountEveryMetricsEventIsShown) {
  AppState s;
  s.apply(ev::AccountMetrics{equity(1.0), "A"});
  s.apply(ev::AccountMetrics{equity(2.0), "B"});
  ASSERT_TRUE(s.metrics);
  EXPECT_EQ(s.metrics->equity, 2.0);
  EXPECT_EQ(s.metrics_cache.at("A").equity, 1.0);
  EXPECT_EQ(s.metrics_cache.at("B").equity, 2.0);
}

TEST_F(WithCurrentAccount, EmptyIdMetricsAreShownButNotCached) {
  state.apply(ev::AccountMetrics{equity(5.0), ""});
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 5.0);
  EXPECT_TRUE(state.metrics_cache.empty());
}

TEST_F(WithCurrentAccount, SwitchToUnknownAccountChangesNothing) {
  state.apply(ev::AccountMetrics{equity(10.0), "A"});
  state.apply(ev::AccountSwitched{"Z"});
  EXPECT_EQ(state.current_account_id(), "A");
  EXPECT_EQ(order_ids(state), (Ids{"a1"}));
  EXPECT_EQ(position_symbols(state), (Ids{"AAPL"}));
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 10.0);
}

TEST_F(WithCurrentAccount, SwitchToAnotherAccountEmptiesListsAndLoadsItsMetrics) {
  state.apply(ev::AccountMetrics{equity(20.0), "B"});
  state.apply(ev::AccountSwitched{"B"});
  EXPECT_EQ(state.current_account_id(), "B");
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.positions.empty());
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 20.0);
}

TEST_F(WithCurrentAccount, SwitchToTheSameAccountKeepsListsButReloadsMetricsFromCache) {
  state.apply(ev::AccountMetrics{equity(5.0), ""});  // shown, never cached
  ASSERT_TRUE(state.metrics);
  state.apply(ev::AccountSwitched{"A"});
  EXPECT_EQ(order_ids(state), (Ids{"a1"}));
  EXPECT_EQ(position_symbols(state), (Ids{"AAPL"}));
  EXPECT_FALSE(state.metrics);

  state.apply(ev::AccountMetrics{equity(7.0), "A"});
  state.apply(ev::AccountSwitched{"A"});
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 7.0);
}

TEST(Instruments, SameSymbolReplacesInPlaceOtherwiseAppends) {
  AppState s;
  s.apply(ev::Instruments{{instrument("1", "AAPL"), instrument("2", "MSFT")}});
  s.apply(ev::Instruments{{instrument("9", "AAPL"), instrument("3", "TSLA")}});
  s.apply(ev::Instruments{{instrument("4", std::nullopt)}});
  s.apply(ev::Instruments{{instrument("5", std::nullopt)}});  // absent symbols are equal
  ASSERT_EQ(s.instruments.size(), 4u);
  EXPECT_EQ(s.instruments[0], instrument("9", "AAPL"));
  EXPECT_EQ(s.instruments[1], instrument("2", "MSFT"));
  EXPECT_EQ(s.instruments[2], instrument("3", "TSLA"));
  EXPECT_EQ(s.instruments[3], instrument("5", std::nullopt));
}

TEST(PositionSymbols, CompletedFromKnownInstrumentsByInstrumentId) {
  AppState s;
  s.apply(ev::Instruments{{instrument("100", "AAPL"), instrument("200", std::nullopt),
                           instrument("100", "DUPLICATE-ID")}});
  s.apply(ev::Positions{"", {
                                position(std::nullopt, "100"),     // completed (first match)
                                position(std::nullopt, "999"),     // unknown instrument
                                position(std::nullopt),            // no position key
                                position("KEEP", "100"),           // already has a symbol
                                position(std::nullopt, "200"),     // instrument without symbol
                            }});
  EXPECT_EQ(position_symbols(s), (Ids{"AAPL", std::nullopt, std::nullopt, "KEEP", std::nullopt}));

  // Instruments learned later do not revisit positions already held.
  s.apply(ev::Instruments{{instrument("999", "LATE")}});
  EXPECT_EQ(s.positions[1].symbol, std::nullopt);
}

TEST(PositionSymbols, BufferedPositionsAreCompletedWhenApplied) {
  AppState s;
  s.apply(ev::Positions{"A", {position(std::nullopt, "100")}});
  s.apply(ev::Instruments{{instrument("100", "AAPL")}});  // arrives while buffered
  s.apply(accounts({"A"}, "A"));
  EXPECT_EQ(position_symbols(s), (Ids{"AAPL"}));
}

TEST(Quotes, PartialUpdatesAccumulate) {
  AppState s;
  s.apply(ev::PriceUpdate{quote("AAPL", 189.5, 190.0, 189.75, 1000)});
  s.apply(ev::PriceUpdate{quote("AAPL", 189.6, std::nullopt, std::nullopt)});
  s.apply(ev::PriceUpdate{quote("AAPL", std::nullopt, std::nullopt, 189.8, 2000)});
  s.apply(ev::PriceUpdate{quote("MSFT", std::nullopt, 410.0, std::nullopt)});
  EXPECT_EQ(s.quotes.at("AAPL"), quote("AAPL", 189.6, 190.0, 189.8, 2000));
  EXPECT_EQ(s.quotes.at("MSFT"), quote("MSFT", std::nullopt, 410.0, std::nullopt));
  EXPECT_EQ(s.quotes.size(), 2u);
}

TEST(Quotes, DelayedFlagIsKeptUntilTheBrokerSaysOtherwise) {
  AppState s;
  auto delayed = quote("AAPL", 189.5, std::nullopt, std::nullopt);
  delayed.delayed = true;
  s.apply(ev::PriceUpdate{delayed});
  s.apply(ev::PriceUpdate{quote("AAPL", std::nullopt, 190.0, std::nullopt)});  // says nothing
  EXPECT_EQ(s.quotes.at("AAPL").delayed, true);
  auto live = quote("AAPL", 189.6, std::nullopt, std::nullopt);
  live.delayed = false;
  s.apply(ev::PriceUpdate{live});
  EXPECT_EQ(s.quotes.at("AAPL").delayed, false);
}

TEST(ShortLocates, UpdatesReplaceByIdAndDestinationsReplaceWhole) {
  AppState s;
  s.apply(ev::ShortLocateUpdate{locate("L1", ShortLocateStatus::Pending)});
  s.apply(ev::ShortLocateUpdate{locate("L2", ShortLocateStatus::Pending)});
  s.apply(ev::ShortLocateUpdate{locate("L1", ShortLocateStatus::Quoted)});
  ASSERT_EQ(s.short_locates.size(), 2u);
  EXPECT_EQ(s.short_locates[0], locate("L1", ShortLocateStatus::Quoted));
  EXPECT_EQ(s.short_locates[1], locate("L2", ShortLocateStatus::Pending));

  s.apply(ev::ShortLocateDestinations{{"LOC1", "LOC2"}});
  s.apply(ev::ShortLocateDestinations{{"LOC3"}});
  EXPECT_EQ(s.short_locate_destinations, std::vector<std::string>{"LOC3"});
}

TEST(DefaultRoutes, ReplacedAsAWhole) {
  AppState s;
  s.apply(ev::DefaultRoutes{{{"A", {{"STOCK", "SMART"}}}, {"B", {{"STOCK", "ARCA"}}}}});
  s.apply(ev::DefaultRoutes{{{"A", {{"OPTION", "CBOE"}}}}});
  EXPECT_EQ(s.default_routes, (ev::RouteMap{{"A", {{"OPTION", "CBOE"}}}}));
}

}  // namespace
}  // namespace vellix_core::state
