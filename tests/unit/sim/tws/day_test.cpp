// tws-sim through a trading day, driven through sessions without a socket: orders worked
// while their client is away, the executions REQ_EXECUTIONS reads back by its filter, P&L
// and one position's P&L moved by the fills and the price path, and the notices the scenario
// sends at its own times.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "sim/tws/src/execution_time.hpp"
#include "tests/unit/sim/tws/session_harness.hpp"

namespace tws_sim {
namespace {

using test::Fields;
using test::ids;
using test::SessionHarness;
using namespace std::chrono_literals;

constexpr auto kStep = 100ms;

// A PLACE_ORDER at 176: id, symbol, side, quantity, type and stop price at their places.
Fields order_fields(const std::string& id, const std::string& action, const std::string& quantity,
                    const std::string& type, const std::string& aux = "", const std::string& symbol = "AAPL") {
  Fields f(114);
  f[0] = id;
  f[2] = symbol;
  f[3] = "STK";
  f[8] = "SMART";
  f[10] = "USD";
  f[15] = action;
  f[16] = quantity;
  f[17] = type;
  f[19] = aux;
  f[20] = "DAY";
  f[22] = "DU1234567";
  f[26] = "1";
  f.insert(f.begin(), "3");
  return f;
}

// REQ_EXECUTIONS: reqId, then the filter's clientId, account, time, symbol, secType, exchange, side.
Fields executions_request(const std::string& req_id, const Fields& filter = {"0", "", "", "", "", "", ""}) {
  Fields f = {"7", "3", req_id};
  f.insert(f.end(), filter.begin(), filter.end());
  return f;
}

std::vector<Fields> of_id(const std::vector<Fields>& messages, const std::string& id) {
  std::vector<Fields> out;
  for (const auto& m : messages) {
    if (!m.empty() && m[0] == id) out.push_back(m);
  }
  return out;
}

// EXECUTION_DATA's order id, symbol, side, shares and price.
std::vector<std::string> fills_of(const std::vector<Fields>& messages) {
  std::vector<std::string> out;
  for (const auto& m : of_id(messages, "11")) out.push_back(m[2] + " " + m[4] + " " + m[18] + " " + m[19] + "@" + m[20]);
  return out;
}

std::string path_overlay(const std::string& prices, const std::string& more = "") {
  return R"({"marketData": {"tickIntervalMs": 100, "paths": {"AAPL": [)" + prices + "]}}" + more + "}";
}

TEST(Day, AnOrderIsWorkedWhileItsClientIsAwayAndReadBackOnItsReturn) {
  SessionHarness h(path_overlay("190, 189.5, 188, 187"));
  h.open();
  h.connect();
  h.send(order_fields("1001", "SELL", "100", "STP", "188.5"));
  h.close(0);
  // Nobody connected: the quotes reach the stop at step 2 all the same.
  h.book().advance(h.book().start() + kStep * 3);

  h.open();
  h.connect("v100..176", "2001", 1);
  EXPECT_EQ(ids(h.send({"5", "1"}, 1)), (std::vector<std::string>{"53"}));  // nothing working
  const auto positions = h.send({"61", "1"}, 1);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions[0][14], "0");  // AAPL: 100 sold
  const auto executions = h.send(executions_request("9"), 1);
  EXPECT_EQ(fills_of(executions), (std::vector<std::string>{"1001 AAPL SLD 100@187.99"}));
  EXPECT_EQ(ids(executions), (std::vector<std::string>{"11", "59", "55"}));
  EXPECT_TRUE(h.violations().empty());
}

TEST(Day, ScenarioAndPushedOrdersAreWorkedToo) {
  // Scenario order 12 (client 0) sells 50 AAPL at a 170 stop; the pushed 501 buys MSFT at market.
  SessionHarness h(path_overlay("171, 169.5",
                                R"(, "orderPushes": [{"afterMs": 0, "order": {"orderId": 501, "symbol": "MSFT",
                                   "action": "BUY", "quantity": 3, "orderType": "MKT"}, "status": "Submitted"}])"));
  h.open();
  h.connect("v100..176", "0");
  h.session().tick(h.book().start());
  h.take();
  h.session().tick(h.book().start() + kStep * 2);
  const auto moves = h.take();
  EXPECT_EQ(fills_of(moves), (std::vector<std::string>{"12 AAPL SLD 50@169.49", "501 MSFT BOT 3@415.22"}));
}

TEST(Day, ExecutionsAnswerByTheFilterWithTheCommissionReport) {
  SessionHarness h;
  h.open();
  h.connect();
  const auto market = h.send(order_fields("1001", "BUY", "5", "MKT"));
  // The fill as it happens: request id -1, then its commission report.
  const auto live = of_id(market, "11");
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].size(), 31u);  // 30 fields after the id at 176
  EXPECT_EQ(live[0][1], "-1");
  EXPECT_EQ((Fields{live[0][3], live[0][4], live[0][10], live[0][16], live[0][22], live[0][24], live[0][25]}),
            (Fields{"265598", "AAPL", "NASDAQ", "DU1234567", "2001", "5", "189.5"}));
  const auto commission = of_id(market, "59");
  ASSERT_EQ(commission.size(), 1u);
  EXPECT_EQ(commission[0], (Fields{"59", "1", live[0][14], "0", "USD", "1.7976931348623157E308",
                                   "1.7976931348623157E308", "0"}));
  h.send(order_fields("1002", "SELL", "40", "MKT", "", "MSFT"));

  const std::string late = execution_time_text(std::time(nullptr) + 3600);
  struct Case {
    const char* what;
    Fields filter;
    std::vector<std::string> fills;
  };
  const Case cases[] = {
      {"empty filter", {"0", "", "", "", "", "", ""}, {"1001 AAPL BOT 5@189.5", "1002 MSFT SLD 40@415.2"}},
      {"symbol, either case", {"0", "", "", "msft", "", "", ""}, {"1002 MSFT SLD 40@415.2"}},
      {"side", {"0", "", "", "", "", "", "BUY"}, {"1001 AAPL BOT 5@189.5"}},
      {"account", {"0", "U7654321", "", "", "", "", ""}, {}},
      {"exchange", {"0", "", "", "", "STK", "NASDAQ", ""}, {"1001 AAPL BOT 5@189.5", "1002 MSFT SLD 40@415.2"}},
      {"another client", {"7", "", "", "", "", "", ""}, {}},
      {"after an hour from now", {"0", "", late, "", "", "", ""}, {}},
      {"after a time long past", {"0", "", "20200102-09:30:00", "", "", "", ""},
       {"1001 AAPL BOT 5@189.5", "1002 MSFT SLD 40@415.2"}},
  };
  for (const auto& c : cases) {
    const auto answer = h.send(executions_request("9", c.filter));
    EXPECT_EQ(fills_of(answer), c.fills) << c.what;
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), (Fields{"55", "1", "9"})) << c.what;
  }
  EXPECT_TRUE(h.violations().empty());

  // The scenario's part-filled order of client 7 is a fill of the day: client 7 and the
  // master client see it, client 2001 does not.
  h.open();
  h.connect("v100..176", "7", 1);
  EXPECT_EQ(fills_of(h.send(executions_request("1"), 1)), (std::vector<std::string>{"31 SPY BOT 2@480.42"}));
  h.open();
  h.connect("v100..176", "0", 2);
  EXPECT_EQ(fills_of(h.send(executions_request("1"), 2)).size(), 3u);

  // At 178 EXECUTION_DATA ends with pendingPriceRevision.
  h.open();
  h.connect("v100..178", "3", 3);
  const auto fill = of_id(h.send(order_fields("2001", "BUY", "1", "MKT"), 3), "11");
  ASSERT_EQ(fill.size(), 1u);
  EXPECT_EQ(fill[0].size(), 32u);
  EXPECT_EQ(fill[0].back(), "0");
}

TEST(Day, FilterTimesReadAsTwsWritesThem) {
  struct Case {
    const char* text;
    std::optional<long long> unix_seconds;
    bool known_zone = true;
  };
  const Case cases[] = {
      {"20240315-10:30:00", 1710513000},         // New York, daylight time: 14:30 UTC
      {"20240115 10:30:00", 1705332600},         // New York, standard time: 15:30 UTC
      {"20240115 10:30:00 US/Eastern", 1705332600},
      {"20240115 10:30:00 UTC", 1705314600},
      {"20240115 10:30:00 Europe/Paris", 1705332600, false},
      {"2024-01-15 10:30", std::nullopt},
      {"20241315-10:30:00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto t = parse_filter_time(c.text);
    EXPECT_EQ(t ? std::optional<long long>(t->unix_seconds) : std::nullopt, c.unix_seconds) << c.text;
    if (t) {
      EXPECT_EQ(t->known_zone, c.known_zone) << c.text;
    }
  }
  EXPECT_EQ(execution_time_text(1710513000), "20240315 10:30:00 US/Eastern");
}

// PNL: reqId, daily, unrealized, realized; PNL_SINGLE: reqId, position, daily, unrealized,
// realized, value.
TEST(Day, PnlMovesWithTheFillsAndThePathAndIsPushedWhenItChanges) {
  SessionHarness h(path_overlay("190, 191", R"(, "pnlUpdateMs": 100)"));
  h.open();
  h.connect();
  // Step 0: the scenario's figures as they stand; AAPL's 100 at 178.5 marked at 190.
  EXPECT_EQ(h.send({"92", "5", "DU1234567", ""}), (std::vector<Fields>{{"94", "5", "707.75", "495.35", "212.4"}}));
  EXPECT_EQ(h.send({"94", "6", "DU1234567", "", "265598"}),
            (std::vector<Fields>{{"95", "6", "100", "0", "1150", "0", "19000"}}));
  EXPECT_TRUE(h.send({"94", "7", "DU1234567", "", "4391"}).empty());  // no AMD position: no answer

  // Step 1: AAPL marks at 191 (+100); then 40 are sold at market, at 189.5: 440 realized
  // against the 178.5 average, 60 below the mark, 60 still held.
  const auto start = h.book().start();
  h.session().tick(start + kStep);
  EXPECT_TRUE(h.take().empty());  // the first look for changes is due at 200 ms
  h.send(order_fields("1001", "SELL", "40", "MKT"));
  h.session().tick(start + 2 * kStep);
  const auto changed = h.take();
  EXPECT_EQ(of_id(changed, "94"), (std::vector<Fields>{{"94", "5", "747.75", "95.35", "652.4"}}));
  EXPECT_EQ(of_id(changed, "95"), (std::vector<Fields>{{"95", "6", "60", "40", "750", "440", "11460"}}));
  h.session().tick(start + 3 * kStep);
  EXPECT_TRUE(h.take().empty());  // unchanged figures are not repeated
  EXPECT_TRUE(h.violations().empty());
}

TEST(Day, AScriptedPnlTimelineTakesOverAtItsTimes) {
  SessionHarness h(R"({"pnlUpdateMs": 100, "pnlTimeline": [
      {"afterMs": 500, "account": "DU1234567", "daily": -1200.5, "unrealized": -900, "realized": -300.5},
      {"afterMs": 1000, "account": "DU1234567", "daily": -2500}]})");
  h.open();
  h.connect();
  h.send({"92", "5", "DU1234567", ""});
  const auto start = h.book().start();
  const auto pnl_at = [&](std::chrono::milliseconds at) {
    h.session().tick(start + at);
    return of_id(h.take(), "94");
  };
  pnl_at(200ms);
  EXPECT_EQ(pnl_at(600ms), (std::vector<Fields>{{"94", "5", "-1200.5", "-900", "-300.5"}}));
  EXPECT_EQ(pnl_at(1100ms),
            (std::vector<Fields>{{"94", "5", "-2500", "1.7976931348623157E308", "1.7976931348623157E308"}}));
}

TEST(Day, ScriptedNoticesReachConnectedClientsAndTheFarmStopsTheTicks) {
  SessionHarness h(R"({"marketData": {"tickIntervalMs": 100}, "faults": [
      {"afterSeconds": 0.2, "kind": "notice", "code": 2103},
      {"afterSeconds": 0.5, "kind": "notice", "code": 2104},
      {"afterSeconds": 0.6, "kind": "notice", "code": 2157, "farm": "secdefil"},
      {"afterSeconds": 0.7, "kind": "notice", "code": 1100}]})");
  h.open();
  h.connect();
  const auto start = h.book().start();
  h.send({"1", "11", "1", "0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""});
  const auto at = [&](std::chrono::milliseconds t) {
    h.session().tick(start + t);
    return h.take();
  };
  at(100ms);
  const auto broken = at(250ms);
  EXPECT_EQ(broken, (std::vector<Fields>{{"4", "2", "-1", "2103", "Market data farm connection is broken:usfarm", ""}}));
  EXPECT_TRUE(at(400ms).empty());  // no ticks while the farm is down
  const auto back = at(550ms);
  ASSERT_FALSE(back.empty());
  EXPECT_EQ(back[0], (Fields{"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}));
  EXPECT_GT(back.size(), 1u);  // ticks again
  const auto rest = of_id(at(800ms), "4");
  EXPECT_EQ(rest, (std::vector<Fields>{
                      {"4", "2", "-1", "2157", "Sec-def data farm connection is broken:secdefil", ""},
                      {"4", "2", "-1", "1100", "Connectivity between IB and Trader Workstation has been lost.", ""}}));

}

TEST(Day, AClientConnectingAfterANoticeDoesNotHearIt) {
  SessionHarness h(R"({"faults": [{"afterSeconds": 0, "kind": "notice", "code": 1100}]})");
  h.open();
  h.connect();
  h.session().tick(h.book().start() + 1s);
  EXPECT_TRUE(h.take().empty());
}

}  // namespace
}  // namespace tws_sim
