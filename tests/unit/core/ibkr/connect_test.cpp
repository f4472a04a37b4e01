// Connecting: address and client id, failure texts and hints, the current account, the live
// guard, and the first snapshot taken into the state.
#include <gtest/gtest.h>

#include "ibkr/connect_tws.hpp"
#include "ibkr/convert.hpp"
#include "ibkr/snapshots.hpp"
#include "support/fresh_process.hpp"
#include "unit/core/ibkr/fake_tws.hpp"

namespace vellix_core::ibkr {
namespace {

using namespace vellix_test;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Simultaneous connections need different client ids; a connection made after an earlier
// one ended (released, or lost) takes the earlier one's id again, since TWS only lets the id
// that placed an order see and cancel it.
TEST(IbkrConnect, ClientIdsDifferWhileConnectedAndComeBackOnceEnded) {
  if (rerun_in_fresh_process(Keyring::none)) return;
  FakeOpener first;
  CaptureStderr();
  std::optional<Result<broker::BrokerSession>> kept =
      connect(ibkr_config(), first.opener(), fast_timing());
  const std::string lines = GetCapturedStderr();
  ASSERT_TRUE(*kept);
  EXPECT_EQ(lines,
            "[ibkr] connecting to 127.0.0.1:4002 with client_id=2001\n"
            "[ibkr] connected successfully (server_version=176)\n");

  FakeOpener refused;
  refused.refusal = tws::TwsError{tws::TwsError::Cause::refused, "Connection refused"};
  ASSERT_FALSE(connect(ibkr_config(), refused.opener(), fast_timing()));

  FakeOpener other;  // a second gateway, while the first connection is still open
  auto config = ibkr_config();
  config.broker.gateway_address = "10.1.2.3:7497";
  config.broker.client_id = 7;
  auto second = connect(config, other.opener(), fast_timing());
  ASSERT_TRUE(second);

  kept.reset();  // the first session lets go of its connection
  FakeOpener again;
  auto third = connect(ibkr_config(), again.opener(), fast_timing());
  ASSERT_TRUE(third);

  other.script->lose_connection();  // TWS closed the second connection
  FakeOpener after_loss;
  ASSERT_TRUE(connect(ibkr_config(), after_loss.opener(), fast_timing()));

  using Call = std::pair<std::string, std::int32_t>;
  EXPECT_EQ(*first.calls, (std::vector<Call>{{"127.0.0.1:4002", 2001}}));
  EXPECT_EQ(*refused.calls, (std::vector<Call>{{"127.0.0.1:4002", 2002}}));
  EXPECT_EQ(*other.calls, (std::vector<Call>{{"10.1.2.3:7497", 8}}));  // the refused id is free
  EXPECT_EQ(*again.calls, (std::vector<Call>{{"127.0.0.1:4002", 2001}}));
  EXPECT_EQ(*after_loss.calls, (std::vector<Call>{{"127.0.0.1:4002", 2002}}));
}

TEST(IbkrConnect, FailureTextCarriesHintChosenByCause) {
  using Cause = tws::TwsError::Cause;
  const std::string rejected =
      " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
      "failed). Check that TWS is running and API connections are enabled.";
  const std::string not_running = " — is TWS/Gateway running and accepting API connections?";
  using Why = Error::Cause;
  struct Case {
    tws::TwsError failure;
    std::string shown;  // the client's text, then the hint
    Why cause;          // what a program retrying the connection branches on
  };
  const std::vector<Case> cases = {
      {{Cause::refused, "connect to gw:4001 failed: Connection refused"},
       "connect to gw:4001 failed: Connection refused" + not_running, Why::unreachable},
      {{Cause::reset, "connection reset by TWS during the handshake"},
       "connection reset by TWS during the handshake" + rejected, Why::disconnected},
      // The words never choose the hint: these would have matched a search for them.
      {{Cause::timed_out, "TWS at gw:4001 did not answer; it said: connection reset (code 1100)"},
       "TWS at gw:4001 did not answer; it said: connection reset (code 1100)", Why::timed_out},
      {{Cause::unreachable, "connect to gw:4001 failed: Connection refused by the proxy"},
       "connect to gw:4001 failed: Connection refused by the proxy", Why::unreachable},
      {tws::TwsError::from_tws(502, "Couldn't connect to TWS"), "Couldn't connect to TWS (code 502)",
       Why::disconnected},
      {{Cause::bad_address, "gw is not HOST:PORT"}, "gw is not HOST:PORT", Why::configuration},
      {{Cause::unsupported_version, "TWS speaks 100"}, "TWS speaks 100", Why::unsupported},
  };
  for (const auto& c : cases) {
    FakeOpener fake;
    fake.refusal = c.failure;
    auto config = ibkr_config();
    config.broker.gateway_address = "gw:4001";
    auto session = connect(config, fake.opener(), fast_timing());
    ASSERT_FALSE(session) << c.shown;
    EXPECT_EQ(session.error().display(),
              fmt::format("config error: Failed to connect to TWS/Gateway at gw:4001 (client_id={}): {}",
                          fake.calls->at(0).second, c.shown));
    EXPECT_EQ(session.error().cause(), c.cause) << c.shown;
  }
}

TEST(IbkrConnect, ChoosesConfiguredAccountOnlyWhenManaged) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "DU111"}, {"DU222", "DU222"}, {"DU333", "DU111"}, {"du222", "DU111"}};
  for (const auto& [configured, chosen] : cases) {
    FakeOpener fake;
    fake.script->managed_accounts = {"DU111", "DU222"};
    auto config = ibkr_config();
    config.account.id = configured;
    auto session = connect(config, fake.opener(), fast_timing());
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->state.current_account);
    EXPECT_EQ(session->state.current_account->id, chosen);
    ASSERT_EQ(session->state.accounts.size(), 2u);
    EXPECT_EQ(session->state.accounts[1], ibkr::types::account_from_ibkr("DU222"));
    EXPECT_EQ(fake.script->pnl_account, chosen);
    EXPECT_EQ(fake.script->pnl_model_code, "");
  }
}

TEST(IbkrConnect, LiveAccountGuard) {
  FakeOpener fake;
  fake.script->managed_accounts = {"DU111", "U222"};
  auto config = ibkr_config();
  config.account.id = "U222";
  auto session = connect(config, fake.opener(), fast_timing());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), Error::live_account_guard("U222", false));
  EXPECT_TRUE(fake.last_client_released());

  config.account.allow_live = true;
  session = connect(config, fake.opener(), fast_timing());
  ASSERT_TRUE(session);
  EXPECT_EQ(session->state.current_account->id, "U222");
}

TEST(IbkrConnect, ErrorsAfterConnectingReleaseTheClient) {
  struct Case {
    std::function<void(TwsScript&)> script;
    std::string display;
  };
  const tws::TwsError down{tws::TwsError::Cause::closed, "connection closed"};
  const std::vector<Case> cases = {
      {[&](TwsScript& s) { s.managed_refused = down; },
       "config error: Failed to get managed accounts: connection closed"},
      {[](TwsScript& s) { s.managed_accounts.clear(); },
       "config error: No managed accounts returned by TWS"},
      {[&](TwsScript& s) { s.order_updates_refused = down; },
       "config error: Failed to start order update stream: connection closed"},
      {[](TwsScript& s) { s.pnl_refused = tws::TwsError::from_tws(321, "Error validating request"); },
       "config error: Failed to start P&L stream: Error validating request (code 321)"},
  };
  for (const auto& c : cases) {
    FakeOpener fake;
    c.script(*fake.script);
    auto session = connect(ibkr_config(), fake.opener(), fast_timing());
    ASSERT_FALSE(session) << c.display;
    EXPECT_EQ(session.error().display(), c.display);
    EXPECT_TRUE(fake.last_client_released()) << c.display;
  }
}

TEST(IbkrConnect, SnapshotKeepsTheAccountsNonZeroPositionsAndOpenOrders) {
  FakeOpener fake;
  auto& script = *fake.script;
  script.positions.items = {
      position_row("DU111", 756, "AAPL", 10, 150),
      position_row("DU999", 757, "MSFT", 5, 300),   // another account
      position_row("DU111", 758, "IBM", 0, 120),     // closed
      position_row("DU1110", 759, "TSLA", 1, 200),  // ids compare exactly
      position_row("DU111", 760, "NVDA", -3, 400),
  };
  script.open_orders.items = {
      order_status(1, "Submitted", 2, 8, 99.5),  // before its open order
      open_order(1, "AAPL", "BUY", 10),
      tws::Notice{1, 399, "warning", ""},
      open_order(2, "MSFT", "SELL", 5, "MKT", std::nullopt, "GTC", "DU999", "PreSubmitted"),
      open_order(3, "NVDA", "SELL", 4, "MKT", std::nullopt, "GTC", "DU111", "PreSubmitted"),
      order_status(3, "Filled", 4, 0, 301),  // after its open order, as TWS sends it
      order_status(2, "Filled", 5, 0, 302),
  };
  auto session = connect(ibkr_config(), fake.opener(), fast_timing());
  ASSERT_TRUE(session);
  const auto& state = session->state;
  ASSERT_EQ(state.positions.size(), 2u);
  EXPECT_EQ(state.positions[0], ibkr::types::position_from_ibkr(script.positions.items[0]));
  EXPECT_EQ(state.positions[1].symbol, "NVDA");
  // Only the current account's orders, each with its latest status.
  ASSERT_EQ(state.orders.size(), 2u);
  EXPECT_EQ(state.orders[0].orderId, "1");
  EXPECT_EQ(state.orders[0].status, "WORKING");
  EXPECT_EQ(state.orders[0].filledQuantity, 2.0);
  EXPECT_EQ(state.orders[1].orderId, "3");
  EXPECT_EQ(state.orders[1].status, "FILLED");
  EXPECT_EQ(state.orders[1].filledQuantity, 4.0);
  EXPECT_EQ(state.orders[1].averagePrice, 301.0);
  EXPECT_FALSE(state.metrics);  // the summary had nothing
}

TEST(IbkrConnect, SummaryMapsTagsOfTheAccountAndPrefersBaseLedgerRows) {
  FakeOpener fake;
  fake.script->summary.items = {
      summary_row("DU111", "AccountType", "INDIVIDUAL"),
      summary_row("DU111", "NetLiquidation", "100000.5"),
      summary_row("DU999", "NetLiquidation", "1"),
      summary_row("DU111", "TotalCashValue", "50000"),
      summary_row("DU111", "BuyingPower", "200000"),
      summary_row("DU111", "EquityWithLoanValue", "99000"),
      summary_row("DU111", "InitMarginReq", "1000"),
      summary_row("DU111", "MaintMarginReq", "900"),
      summary_row("DU111", "AvailableFunds", "abc"),
      summary_row("DU111", "AvailableFunds", "98000"),
      summary_row("DU111", "UnrealizedPnL", "12", "EUR"),
      summary_row("DU111", "UnrealizedPnL", "30", "BASE"),
      summary_row("DU111", "UnrealizedPnL", "25", "USD"),  // arrives after BASE: BASE still wins
      summary_row("DU111", "RealizedPnL", "4", "USD"),
      summary_row("DU111", "RealizedPnL", "5", "EUR"),     // no BASE row: the last one wins
      summary_row("DU111", "TotalCashValue", "51000", "EUR"),  // requested tag: last wins
  };
  auto session = connect(ibkr_config(), fake.opener(), fast_timing());
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->state.metrics);
  const auto& m = *session->state.metrics;
  EXPECT_EQ(m.netLiquidation, 100000.5);
  EXPECT_EQ(m.cashWithoutLoan, 51000.0);
  EXPECT_EQ(m.stockBuyingPower, 200000.0);
  EXPECT_EQ(m.equity, 99000.0);
  EXPECT_EQ(m.initialMargin, 1000.0);
  EXPECT_EQ(m.maintenanceMargin, 900.0);
  EXPECT_EQ(m.availableFunds, 98000.0);
  EXPECT_EQ(m.openPl, 30.0);
  EXPECT_EQ(m.dayClosedPl, 5.0);
  EXPECT_FALSE(m.settledFunds || m.dayNetPl || m.dayOpenPl);
  EXPECT_EQ(fake.script->summary_group, "All");
  EXPECT_EQ(fake.script->summary_tags, summary_tags());
  EXPECT_EQ(summary_tags().size(), 30u);
  EXPECT_EQ(summary_tags().back(), "$LEDGER:ALL");
}

// A TWS that refuses, fails or stops answering a snapshot request: connect goes on with what
// it could read and says why on standard error.
TEST(IbkrConnect, SnapshotFailuresLeaveEmptyListsAndSayWhy) {
  struct Case {
    std::string name;
    std::function<void(TwsScript&)> script;
    std::string lines;
    std::size_t positions, orders;
    std::optional<double> net_liquidation;
    // What the session names as not read, so that no report shows the gap as an empty list.
    std::vector<broker::UnreadSnapshot::Kind> unread;
  };
  using Kind = broker::UnreadSnapshot::Kind;
  const auto row = position_row("DU111", 756, "AAPL", 10, 150);
  const auto net = summary_row("DU111", "NetLiquidation", "5");
  const tws::TwsError lost{tws::TwsError::Cause::closed, "connection closed"};
  using End = Answer<tws::PositionRow>::End;
  const std::vector<Case> cases = {
      {"requests refused",
       [&](TwsScript& s) {
         s.positions.refuse = lost;
         s.open_orders.refuse = tws::TwsError{tws::TwsError::Cause::closed, "not connected"};
         s.summary.refuse = lost;
       },
       "[ibkr] failed to fetch positions: connection closed\n"
       "[ibkr] failed to fetch open orders: not connected\n",
       0, 0, std::nullopt, {Kind::positions, Kind::orders, Kind::metrics}},
      {"streams fail midway",
       [&](TwsScript& s) {
         s.positions = {{row}, End::Fail, lost, {}};
         s.open_orders = {{open_order(1, "AAPL", "BUY", 1)}, Answer<tws::OrderUpdate>::End::Fail,
                          tws::TwsError::from_tws(10, "bad"), {}};
         s.summary = {{net}, Answer<tws::AccountSummaryRow>::End::Fail, lost, {}};
       },
       "[ibkr] failed to fetch positions: connection closed\n"
       "[ibkr] failed to fetch open orders: bad (code 10)\n",
       0, 0, 5.0, {Kind::positions, Kind::orders}},
      {"no answer in time",
       [&](TwsScript& s) {
         s.positions = {{row}, End::Open, {}, {}};
         s.open_orders.end = Answer<tws::OrderUpdate>::End::Open;
         s.summary = {{net}, Answer<tws::AccountSummaryRow>::End::Open, {}, {}};
       },
       "[ibkr] failed to fetch positions: TWS did not answer within 200 ms\n"
       "[ibkr] failed to fetch open orders: TWS did not answer within 200 ms\n",
       0, 0, 5.0, {Kind::positions, Kind::orders}},
  };
  for (const auto& c : cases) {
    FakeOpener fake;
    c.script(*fake.script);
    CaptureStderr();
    auto session = connect(ibkr_config(), fake.opener(), fast_timing());
    const std::string lines = GetCapturedStderr();
    ASSERT_TRUE(session) << c.name;
    EXPECT_EQ(lines.substr(lines.find('\n', lines.find("connected successfully")) + 1), c.lines)
        << c.name;
    EXPECT_EQ(session->state.positions.size(), c.positions) << c.name;
    EXPECT_EQ(session->state.orders.size(), c.orders) << c.name;
    EXPECT_EQ(session->state.metrics ? session->state.metrics->netLiquidation : std::nullopt,
              c.net_liquidation)
        << c.name;
    std::vector<Kind> unread;
    for (const auto& u : session->unread) unread.push_back(u.kind);
    EXPECT_EQ(unread, c.unread) << c.name;
  }
}

}  // namespace
}  // namespace vellix_core::ibkr
