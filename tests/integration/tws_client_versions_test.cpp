// Our TWS client against tws-sim at every server version it may negotiate: each operation's
// answer decoded to the scenario's values, and tws-sim's wire log free of violations, so
// what we write and what we read agree at every version gate. Also a request TWS never
// answers: the waits it leaves behind end when their stream or the client goes away.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "integration/tws_sim_fixture.hpp"

namespace tws = vellix_core::ibkr::tws;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
// An upper bound, not a delay: the waits return as soon as the awaited thing happens, so its
// length is spent only by a run that is about to fail.
constexpr auto kWait = std::chrono::seconds(10);

// Every item up to the stream's end; a stream still open after the wait is a failure.
template <typename T>
std::vector<T> drain(tws::TwsResult<tws::Stream<T>>& stream) {
  std::vector<T> items;
  // A request that failed outright has no stream to read. The failure recorded here is non-fatal,
  // so the caller goes on with an empty list and its own size checks must stop it before it
  // indexes.
  if (!stream) {
    ADD_FAILURE() << stream.error().text();
    return items;
  }
  // One deadline covers the whole stream, so a server that trickles items cannot extend the wait.
  const auto deadline = Clock::now() + kWait;
  while (auto item = stream->next_until(deadline)) items.push_back(std::move(*item));
  // The loop stops alike on a normal end, a time-out and a failure; these two checks tell them
  // apart. The text after << is evaluated only when its check fails, so failure() is not
  // dereferenced when it is empty.
  EXPECT_FALSE(stream->timed_out()) << "the stream did not end";
  EXPECT_FALSE(stream->failure()) << stream->failure()->text();
  return items;
}

// Reads order updates until one satisfies `done`; every item read is kept.
using UpdateTest = std::function<bool(const tws::OrderUpdate&)>;
// For streams that stay open, where drain would run into its deadline. On success the matching
// item is the last one returned, and later items stay in the stream for the next reader. When the
// stream ends, fails or times out first, a non-fatal failure is recorded and whatever was read is
// returned, possibly nothing.
std::vector<tws::OrderUpdate> read_until(tws::Stream<tws::OrderUpdate>& stream, const UpdateTest& done) {
  std::vector<tws::OrderUpdate> seen;
  const auto deadline = Clock::now() + kWait;
  while (auto item = stream.next_until(deadline)) {
    seen.push_back(std::move(*item));
    if (done(seen.back())) return seen;
  }
  ADD_FAILURE() << "the awaited update did not come; " << seen.size() << " other items"
                << (stream.failure() ? "; failed: " + stream.failure()->text() : std::string());
  return seen;
}

UpdateTest status_is(tws::OrderId id, const std::string& status) {
  // Captures by value because the returned test outlives the arguments, including a temporary
  // string made from a literal. get_if gives null for the other kinds of update, so those simply
  // do not match.
  return [=](const tws::OrderUpdate& u) {
    const auto* s = std::get_if<tws::OrderStatus>(&u);
    return s && s->order_id == id && s->status == status;
  };
}

UpdateTest notice_is(tws::OrderId id, int code) {
  return [=](const tws::OrderUpdate& u) {
    const auto* n = std::get_if<tws::Notice>(&u);
    return n && n->id == id && n->code == code;
  };
}

bool any_of(const std::vector<tws::OrderUpdate>& items, const UpdateTest& test) {
  return std::any_of(items.begin(), items.end(), test);
}

// A stream that must fail: the TWS error code it failed with (-1 when it did not fail).
int failure_code(tws::TwsResult<tws::Stream<tws::OrderUpdate>>& stream) {
  // A refusal may show at once in the result or later as the stream's failure; both yield the
  // code.
  if (!stream) return stream.error().code;
  const auto deadline = Clock::now() + kWait;
  // Updates that arrive before the failure are dropped. A clean end and a time-out also leave this
  // loop, and both then give -1, which equals none of the codes expected below.
  while (stream->next_until(deadline)) {
  }
  const auto failed = stream->failure();
  return failed ? failed->code : -1;
}

// Without `limit` the price stays unset rather than zero, which is how the market orders below are
// built. The account is the first of the two in the scenario, so fills land on its positions.
tws::Order order(const std::string& action, double quantity, const std::string& type,
                 std::optional<double> limit = std::nullopt) {
  tws::Order o;
  o.action = action;
  o.total_quantity = quantity;
  o.order_type = type;
  o.lmt_price = limit;
  o.tif = "DAY";
  o.account = "DU1234567";
  return o;
}

// Lists replace the built-in scenario's; the account summary, P&L and symbol table are its own.
std::string scenario(int version) {
  // The version becomes the simulator's highest, which is how a test run pins what gets
  // negotiated. The rows differ on purpose in ways a misread field would show: a fractional
  // quantity, a stop order with no limit price, another client's id, and a partial fill of 2 out
  // of 5.
  return R"({"maxServerVersion": )" + std::to_string(version) + R"(,
    "nextValidId": 5000,
    "positions": [
      {"account": "DU1234567", "symbol": "AAPL", "quantity": 100, "averageCost": 178.5},
      {"account": "U7654321", "symbol": "SPY", "quantity": 12.5, "averageCost": 488.02}],
    "openOrders": [
      {"orderId": 11, "permId": 1840001, "clientId": 0, "account": "DU1234567", "symbol": "AMD",
       "action": "BUY", "quantity": 10, "orderType": "LMT", "limitPrice": 150.0, "tif": "GTC",
       "status": "Submitted"},
      {"orderId": 31, "permId": 1840003, "clientId": 7, "account": "U7654321", "symbol": "SPY",
       "action": "SELL", "quantity": 5, "orderType": "STP", "auxPrice": 470.25, "tif": "DAY",
       "status": "PreSubmitted", "filled": 2, "averageFillPrice": 480.42}]})";
}

// The ledger tag is a request for per-currency rows: it brings in the UnrealizedPnL rows checked
// below, although no tag here has that name.
const std::vector<std::string> kTags = {"AccountType", "NetLiquidation", "Cushion", "$LEDGER:ALL"};

}  // namespace

// The parameter is the server version; each value gets its own simulator, folder and connection.
class TwsClientAtVersion : public ::testing::TestWithParam<int> {};

// The steps share one simulator and depend on their order: the snapshots come first, because the
// market order later changes the AAPL position, and the log is judged last.
TEST_P(TwsClientAtVersion, EveryOperationDecodesWhatTheServerSent) {
  const int version = GetParam();
  // Declared before the simulator, so it is destroyed after it and the folder outlives the process
  // that uses it.
  vellix_test::TempDir dir("vellix-tws-client");
  vellix_test::TwsSimulator sim(dir.path(), scenario(version));
  ASSERT_TRUE(sim.running());
  auto connected = tws::connect(sim.address(), 31);
  ASSERT_TRUE(connected) << connected.error().text();
  // Moved out so that `client` is the handle that reset() releases near the end.
  auto client = std::move(*connected);
  EXPECT_EQ(client->server_version(), version);

  auto accounts = client->managed_accounts();
  ASSERT_TRUE(accounts) << accounts.error().text();
  EXPECT_EQ(*accounts, (std::vector<std::string>{"DU1234567", "U7654321"}));

  {
    auto stream = client->positions();
    const auto rows = drain(stream);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].account, "DU1234567");
    EXPECT_EQ(rows[0].contract.symbol, "AAPL");
    // The scenario names only the symbol; the contract id, type and currency come from the
    // simulator's own symbol table.
    EXPECT_EQ(rows[0].contract.con_id, 265598);
    EXPECT_EQ(rows[0].contract.sec_type, "STK");
    EXPECT_EQ(rows[0].contract.currency, "USD");
    EXPECT_EQ(rows[0].position, 100.0);
    EXPECT_EQ(rows[0].avg_cost, 178.5);
    EXPECT_EQ(rows[1].account, "U7654321");
    EXPECT_EQ(rows[1].contract.symbol, "SPY");
    EXPECT_EQ(rows[1].position, 12.5);
    EXPECT_EQ(rows[1].avg_cost, 488.02);
  }

  {
    auto stream = client->all_open_orders();
    std::vector<tws::OpenOrder> opens;
    std::vector<tws::OrderStatus> statuses;
    // Open orders and statuses arrive mixed in one stream. Splitting them keeps their order, so
    // index 1 is the SPY order in both lists.
    for (auto& item : drain(stream)) {
      if (auto* o = std::get_if<tws::OpenOrder>(&item)) opens.push_back(*o);
      if (auto* s = std::get_if<tws::OrderStatus>(&item)) statuses.push_back(*s);
    }
    ASSERT_EQ(opens.size(), 2u);
    ASSERT_EQ(statuses.size(), 2u);
    const auto& amd = opens[0];
    EXPECT_EQ(amd.order_id, 11);
    EXPECT_EQ(amd.contract.symbol, "AMD");
    EXPECT_EQ(amd.order.action, "BUY");
    EXPECT_EQ(amd.order.total_quantity, 10.0);
    EXPECT_EQ(amd.order.order_type, "LMT");
    EXPECT_EQ(amd.order.lmt_price, 150.0);
    EXPECT_EQ(amd.order.tif, "GTC");
    EXPECT_EQ(amd.order.account, "DU1234567");
    EXPECT_EQ(amd.order.perm_id, 1840001);
    EXPECT_EQ(amd.state.status, "Submitted");
    const auto& spy = opens[1];
    EXPECT_EQ(spy.order_id, 31);
    EXPECT_EQ(spy.order.client_id, 7);
    EXPECT_EQ(spy.order.action, "SELL");
    EXPECT_EQ(spy.order.order_type, "STP");
    EXPECT_EQ(spy.order.lmt_price, std::nullopt);  // unset on the wire
    EXPECT_EQ(spy.order.aux_price, 470.25);
    EXPECT_EQ(spy.order.account, "U7654321");
    EXPECT_EQ(statuses[1].order_id, 31);
    EXPECT_EQ(statuses[1].status, "PreSubmitted");
    EXPECT_EQ(statuses[1].filled, 2.0);
    // Not given in the scenario: 5 ordered less 2 filled leaves 3.
    EXPECT_EQ(statuses[1].remaining, 3.0);
    EXPECT_EQ(statuses[1].avg_fill_price, 480.42);
    EXPECT_EQ(statuses[1].perm_id, 1840003);
  }

  {
    auto stream = client->account_summary("All", kTags);
    std::vector<std::string> du;  // "tag=value currency" of the first account, in order
    for (const auto& row : drain(stream)) {
      const bool wanted = row.tag == "AccountType" || row.tag == "NetLiquidation" || row.tag == "Cushion" ||
                          row.tag == "UnrealizedPnL";
      // Rows without a currency end in a bare space, hence "AccountType=INDIVIDUAL " in the
      // expected list.
      if (row.account == "DU1234567" && wanted) du.push_back(row.tag + "=" + row.value + " " + row.currency);
    }
    EXPECT_EQ(du, (std::vector<std::string>{"AccountType=INDIVIDUAL ", "NetLiquidation=104812.37 USD",
                                            "Cushion=0.811154 ", "UnrealizedPnL=495.35 BASE",
                                            "UnrealizedPnL=480.1 USD", "UnrealizedPnL=14.08 EUR"}));
  }

  {
    auto stream = client->pnl("DU1234567", "");
    ASSERT_TRUE(stream) << stream.error().text();
    // P&L is a subscription that stays open, so one item is read instead of draining to an end.
    const auto pnl = stream->next_until(Clock::now() + kWait);
    ASSERT_TRUE(pnl);
    EXPECT_EQ(pnl->daily_pnl, 707.75);
    EXPECT_EQ(pnl->unrealized_pnl, 495.35);
    EXPECT_EQ(pnl->realized_pnl, 212.4);
  }

  {
    auto found = client->matching_symbols("SHOP");
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_EQ(found->size(), 2u);
    const auto& nyse = (*found)[0];
    const auto& tse = (*found)[1];
    EXPECT_EQ(nyse.contract.con_id, 195014116);
    EXPECT_EQ(nyse.contract.primary_exchange, "NYSE");
    EXPECT_EQ(nyse.contract.currency, "USD");
    EXPECT_EQ(nyse.derivative_sec_types, std::vector<std::string>{"OPT"});
    EXPECT_EQ(tse.contract.con_id, 195014132);
    EXPECT_EQ(tse.contract.currency, "CAD");
    EXPECT_TRUE(tse.derivative_sec_types.empty());
    // Older servers do not send the description.
    EXPECT_EQ(nyse.contract.description, version >= 176 ? "SHOPIFY INC - CLASS A" : "");
  }

  {
    // Asked for in lower case, yet the answer must carry "SPY".
    auto details = client->contract_details(tws::stock_contract("spy"));
    ASSERT_TRUE(details) << details.error().text();
    ASSERT_EQ(details->size(), 1u);
    const auto& d = (*details)[0];
    EXPECT_EQ(d.contract.con_id, 756733);
    EXPECT_EQ(d.contract.symbol, "SPY");
    EXPECT_EQ(d.contract.primary_exchange, "ARCA");
    EXPECT_EQ(d.long_name, "SPDR S&P 500 ETF TRUST");
    EXPECT_EQ(d.industry, "Funds");
    EXPECT_EQ(d.category, "Equity Fund");
    EXPECT_EQ(d.subcategory, "Growth&Income-Large Cap");
    EXPECT_EQ(d.stock_type, "ETF");
    EXPECT_EQ(d.min_tick, 0.01);
    // An unknown symbol must come back as an error with its code, not as an empty list.
    auto none = client->contract_details(tws::stock_contract("NOPE"));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().code, 200);
  }

  // Orders: the update stream sees every order of this client, each order's own stream only
  // that order.
  auto updates = client->order_updates();
  ASSERT_TRUE(updates) << updates.error().text();
  const tws::OrderId limit_id = client->next_order_id();
  const tws::OrderId market_id = client->next_order_id();
  // Ids count up from the scenario's nextValidId.
  EXPECT_EQ(limit_id, 5000);
  EXPECT_EQ(market_id, 5001);

  auto limit = client->submit_order(limit_id, tws::stock_contract("MSFT"), order("BUY", 3, "LMT", 401.25));
  ASSERT_TRUE(limit) << limit.error().text();
  const auto limit_seen = read_until(*limit, status_is(limit_id, "Submitted"));
  // read_until stopped at the Submitted status, so finding the open order here also shows that it
  // came no later than that status.
  const auto open = std::find_if(limit_seen.begin(), limit_seen.end(), [](const tws::OrderUpdate& u) {
    return std::holds_alternative<tws::OpenOrder>(u);
  });
  ASSERT_NE(open, limit_seen.end());
  const auto& placed = std::get<tws::OpenOrder>(*open);
  EXPECT_EQ(placed.order_id, limit_id);
  EXPECT_EQ(placed.contract.symbol, "MSFT");
  // The client id given to connect above.
  EXPECT_EQ(placed.order.client_id, 31);
  EXPECT_EQ(placed.order.total_quantity, 3.0);
  EXPECT_EQ(placed.order.lmt_price, 401.25);

  auto market = client->submit_order(market_id, tws::stock_contract("AAPL"), order("BUY", 4, "MKT"));
  ASSERT_TRUE(market) << market.error().text();
  const auto market_seen = read_until(*market, status_is(market_id, "Filled"));
  const auto& fill = std::get<tws::OrderStatus>(market_seen.back());
  EXPECT_EQ(fill.filled, 4.0);
  EXPECT_EQ(fill.remaining, 0.0);
  EXPECT_EQ(fill.avg_fill_price, 189.5);
  EXPECT_TRUE(any_of(market_seen, [&](const tws::OrderUpdate& u) {
    const auto* s = std::get_if<tws::OrderStatus>(&u);
    return s && s->order_id == market_id && s->status == "Submitted";
  }));

  auto cancel = client->cancel_order(limit_id, "");
  ASSERT_TRUE(cancel) << cancel.error().text();
  // Waits for the notice rather than the status, so the next check also shows that the Cancelled
  // status came before it.
  const auto cancel_seen = read_until(*cancel, notice_is(limit_id, 202));
  EXPECT_TRUE(any_of(cancel_seen, status_is(limit_id, "Cancelled")));
  // Notice 202 confirms the cancel and must not fail the stream, unlike the refusal codes further
  // down.
  EXPECT_FALSE(cancel->failure());

  // The update stream saw both orders through, in the order TWS sent them.
  const auto all_seen = read_until(*updates, notice_is(limit_id, 202));
  EXPECT_TRUE(any_of(all_seen, status_is(limit_id, "Submitted")));
  EXPECT_TRUE(any_of(all_seen, status_is(market_id, "Filled")));
  EXPECT_TRUE(any_of(all_seen, status_is(limit_id, "Cancelled")));

  // TWS's refusals fail the order's stream with its code.
  auto filled_cancel = client->cancel_order(market_id, "");
  EXPECT_EQ(failure_code(filled_cancel), 10148);
  auto unknown_cancel = client->cancel_order(4242, "");
  EXPECT_EQ(failure_code(unknown_cancel), 10147);
  // The first order with this id is already cancelled, but the id still counts as used.
  auto duplicate = client->submit_order(limit_id, tws::stock_contract("MSFT"), order("BUY", 1, "LMT", 1.0));
  EXPECT_EQ(failure_code(duplicate), 103);
  // Takes a fresh id, so the symbol is the only thing left to refuse.
  auto unknown_symbol = client->submit_order(client->next_order_id(), tws::stock_contract("NOPE"), order("SELL", 1, "MKT"));
  EXPECT_EQ(failure_code(unknown_symbol), 200);

  // The fill moved the position, and the next snapshot reads it.
  {
    auto stream = client->positions();
    const auto rows = drain(stream);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].contract.symbol, "AAPL");
    // 100 held at the start plus the 4 bought; the cancelled and refused orders add nothing.
    EXPECT_EQ(rows[0].position, 104.0);
  }

  updates->cancel();
  client.reset();
  sim.stop();
  // Waiting for the exit before reading the log means that nothing more will be written to it.
  EXPECT_EQ(sim.wait_exit(kWait), 0);
  EXPECT_EQ(sim.violations(), std::vector<std::string>{});
  // The limit, market, duplicate and unknown-symbol orders: the refused ones must have reached the
  // server too, not been stopped in the client. The three cancels below likewise include the two
  // refused.
  EXPECT_EQ(sim.messages("PLACE_ORDER").size(), 4u);
  EXPECT_EQ(sim.messages("CANCEL_ORDER").size(), 3u);
}

// The name generator turns 157 into "v157", so a failing version can be read from the test's name.
INSTANTIATE_TEST_SUITE_P(ServerVersions, TwsClientAtVersion,
                         ::testing::Values(157, 158, 160, 162, 163, 164, 166, 169, 170, 176),
                         [](const auto& p) { return "v" + std::to_string(p.param); });

TEST(TwsClientUnanswered, WaitsEndWithTheirStreamOrTheClient) {
  vellix_test::TempDir dir("vellix-tws-client");
  // Only these three requests go unanswered; the connection itself still succeeds.
  vellix_test::TwsSimulator sim(
      dir.path(), R"({"behaviour": {"silent": ["REQ_MANAGED_ACCTS", "REQ_POSITIONS", "REQ_ACCOUNT_SUMMARY"]}})");
  ASSERT_TRUE(sim.running());
  tws::ConnectOptions options;
  // Short enough to keep the test quick; the same figure must appear in the error text below.
  options.request_timeout = std::chrono::milliseconds(200);
  auto connected = tws::connect(sim.address(), 32, options);
  ASSERT_TRUE(connected) << connected.error().text();
  auto client = std::move(*connected);

  // A blocking call gives up after the request time-out.
  auto accounts = client->managed_accounts();
  ASSERT_FALSE(accounts);
  EXPECT_EQ(accounts.error().text(), "TWS did not answer the managed accounts request (REQ_MANAGED_ACCTS) within 200 ms");

  // A reader blocked on a snapshot that never comes ends when the stream is cancelled, and
  // TWS is told to stop.
  auto positions = client->positions();
  ASSERT_TRUE(positions);
  // next() has no deadline, so only the cancel can release it. launch::async forces a real thread;
  // a deferred call would not run until get().
  auto blocked = std::async(std::launch::async, [&] { return positions->next().has_value(); });
  // Still waiting after 100 ms shows that the reader was blocked before the cancel.
  EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  positions->cancel();
  ASSERT_EQ(blocked.wait_for(kWait), std::future_status::ready) << "a cancelled stream still blocks";
  EXPECT_FALSE(blocked.get());
  // Cancelling is a normal end with no failure, whereas releasing the client below must leave one.
  EXPECT_FALSE(positions->failure());
  // The cancel message reaches the log in its own time, so it is awaited rather than read at once.
  EXPECT_EQ(sim.await_messages("CANCEL_POSITIONS", 1).size(), 1u);

  // ... and with an error when the last holder of the client lets go.
  auto summary = client->account_summary("All", kTags);
  ASSERT_TRUE(summary);
  auto orphaned = std::async(std::launch::async, [&] { return summary->next().has_value(); });
  EXPECT_EQ(orphaned.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  client.reset();
  // The future's destructor waits for its thread, so leaving with the reader still blocked would
  // never return.
  if (orphaned.wait_for(kWait) != std::future_status::ready) {
    summary->cancel();  // lets the reader go, so the test fails instead of hanging
    FAIL() << "a stream of a released client still blocks";
  }
  EXPECT_FALSE(orphaned.get());
  ASSERT_TRUE(summary->failure());
  EXPECT_EQ(summary->failure()->text(), "connection closed");

  sim.stop();
  EXPECT_EQ(sim.wait_exit(kWait), 0);
  EXPECT_EQ(sim.violations(), std::vector<std::string>{});
}
