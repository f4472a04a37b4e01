// One connection's protocol end to end on bytes: handshake, START_API, every request kind,
// the order flow, the scripted faults and the violations in the log.
#include <gtest/gtest.h>

#include "tests/unit/sim/tws/session_harness.hpp"

namespace tws_sim {
namespace {

using test::Fields;
using test::ids;
using test::SessionHarness;

const Fields kOkNotices[] = {
    {"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""},
    {"4", "2", "-1", "2106", "HMDS data farm connection is OK:ushmds", ""},
    {"4", "2", "-1", "2158", "Sec-def data farm connection is OK:secdefnj", ""},
};

Fields order_fields(const std::string& id, const std::string& symbol, const std::string& action,
                    const std::string& quantity, const std::string& type, const std::string& limit) {
  Fields f(114);
  f[0] = id;
  f[2] = symbol;
  f[3] = "STK";
  f[8] = "SMART";
  f[10] = "USD";
  f[15] = action;
  f[16] = quantity;
  f[17] = type;
  f[18] = limit;
  f[20] = "DAY";
  f[22] = "DU1234567";
  f.insert(f.begin(), "3");
  return f;
}

TEST(Session, HandshakeAndStartApi) {
  SessionHarness h(R"({"connectionTime": "20240315 09:30:00 EST"})");
  h.open();
  auto reply = h.feed(test::client_hello("v100..176"));
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_EQ(reply[0], (Fields{"176", "20240315 09:30:00 EST"}));
  auto after = h.send({"71", "2", "2001", ""});
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0], (Fields{"15", "1", "DU1234567,U7654321"}));
  EXPECT_EQ(after[1], (Fields{"9", "1", "1001"}));
  EXPECT_EQ(after[2], kOkNotices[0]);
  EXPECT_EQ(after[3], kOkNotices[1]);
  EXPECT_EQ(after[4], kOkNotices[2]);
  auto log = h.log_lines();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], R"({"conn":1,"dir":"in","msg":"HANDSHAKE","offered":"v100..176","serverVersion":176})");
  EXPECT_EQ(log[1], R"({"conn":1,"dir":"in","msg":"START_API","id":71,"fields":["2","2001",""]})");
  EXPECT_TRUE(h.violations().empty());
  EXPECT_FALSE(h.session().closing());
}

TEST(Session, VersionNegotiationAndRefusedHandshakes) {
  struct Case {
    const char* name;
    std::string overlay;
    std::string bytes;
    std::vector<Fields> reply;  // handshake reply, if any
    bool closing;
  };
  const std::string t = R"("connectionTime": "T")";
  const Case cases[] = {
      {"newer client", "{" + t + "}", test::client_hello("v100..193"), {{"178", "T"}}, false},
      {"capped stand-in", R"({"maxServerVersion": 176, )" + t + "}", test::client_hello("v157..178"), {{"176", "T"}}, false},
      {"ranges do not meet", "{" + t + "}", test::client_hello("v100..150"), {}, true},
      {"unreadable offer", "{" + t + "}", test::client_hello("hello"), {}, true},
      {"no API prefix", "{" + t + "}", "GET / HTTP/1.1\r\n", {}, true},
      {"close after handshake", R"({"behaviour": {"closeAfterHandshake": true}, )" + t + "}",
       test::client_hello("v100..176"), {{"176", "T"}}, true},
      {"silent handshake", R"({"behaviour": {"silent": ["HANDSHAKE"]}, )" + t + "}", test::client_hello("v100..176"),
       {}, false},
  };
  for (const auto& c : cases) {
    SessionHarness h(c.overlay);
    h.open();
    EXPECT_EQ(h.feed(c.bytes), c.reply) << c.name;
    EXPECT_EQ(h.session().closing(), c.closing) << c.name;
  }
}

TEST(Session, ClientIdInUseGets326AndClose) {
  const Fields in_use = {"4", "2", "-1", "326",
                         "Unable to connect as the client id is already in use. Retry with a unique client id.", ""};
  {
    SessionHarness h(R"({"behaviour": {"clientIdInUse": [2001]}})");
    h.open();
    EXPECT_EQ(h.connect(), (std::vector<Fields>{in_use}));
    EXPECT_TRUE(h.session().closing());
  }
  SessionHarness h;
  h.open();
  h.open();
  h.open();
  EXPECT_EQ(h.connect("v100..176", "7", 0).size(), 5u);
  EXPECT_EQ(h.connect("v100..176", "7", 1), (std::vector<Fields>{in_use}));
  EXPECT_TRUE(h.session(1).closing());
  h.close(0);  // the id is free again once its connection ends
  EXPECT_EQ(h.connect("v100..176", "7", 2).size(), 5u);
}

TEST(Session, ViolationsAreLogged) {
  struct Case {
    const char* name;
    std::vector<std::string> frames;  // raw payloads after the handshake
    bool start_first;
    std::string violation;
  };
  using test::payload_of;
  const Case cases[] = {
      {"before START_API", {payload_of({"61", "1"})}, false, "REQ_POSITIONS before START_API"},
      {"second START_API", {payload_of({"71", "2", "1", ""})}, true, "second START_API"},
      {"extra field", {payload_of({"61", "1", "x"})}, true, "REQ_POSITIONS: 1 extra field(s)"},
      {"wrong version", {payload_of({"61", "2"})}, true, "REQ_POSITIONS: field version should be 1, got '2'"},
      {"no trailing NUL", {std::string("61\0" "1\0" "x", 6)}, true, "payload does not end with a NUL byte"},
      {"non-ASCII", {payload_of({"81", "5", "Nestl\xC3\xA9"})}, true, "bytes outside printable ASCII"},
      {"id not a number", {payload_of({"x", "1"})}, true, "message id is not a number"},
      {"summary id reused",
       {payload_of({"62", "1", "9", "All", "NetLiquidation"}), payload_of({"62", "1", "9", "All", "NetLiquidation"})},
       true, "REQ_ACCOUNT_SUMMARY reuses the active request id 9"},
  };
  for (const auto& c : cases) {
    SessionHarness h;
    h.open();
    if (c.start_first) {
      h.connect();
    } else {
      h.feed(test::client_hello("v100..176"));
    }
    for (const auto& p : c.frames) h.feed(frame(p));
    auto v = h.violations();
    ASSERT_EQ(v.size(), 1u) << c.name << ": " << (v.empty() ? "" : v.back());
    EXPECT_NE(v[0].find(c.violation), std::string::npos) << c.name << ": " << v[0];
  }
}

// Latency is measured from the log, so each message carries the arrival of its first byte,
// however the stream was cut into reads.
TEST(Session, LogStampsEachMessageWithItsFirstByte) {
  SessionHarness h;
  h.open();
  h.connect();
  const std::string a = test::client_frame({"200", "1", "a"});
  const std::string b = test::client_frame({"200", "1", "b"});
  const std::string c = test::client_frame({"200", "1", "c"});
  h.session().receive(a + b + c.substr(0, 5), 100);  // two whole, the third begun
  h.session().receive(c.substr(5), 200);
  h.session().receive(a.substr(0, 2), 300);  // the length prefix cut
  h.session().receive(a.substr(2), 400);
  auto log = h.log_lines();
  ASSERT_GE(log.size(), 4u);
  const std::vector<std::string> last(log.end() - 4, log.end());
  EXPECT_EQ(last, (std::vector<std::string>{
                      R"({"conn":1,"dir":"in","msg":"unknown","id":200,"fields":["1","a"],"receivedUs":100})",
                      R"({"conn":1,"dir":"in","msg":"unknown","id":200,"fields":["1","b"],"receivedUs":100})",
                      R"({"conn":1,"dir":"in","msg":"unknown","id":200,"fields":["1","c"],"receivedUs":100})",
                      R"({"conn":1,"dir":"in","msg":"unknown","id":200,"fields":["1","a"],"receivedUs":300})"}));
}

TEST(Session, UnknownMessageIsLoggedNotAnswered) {
  SessionHarness h;
  h.open();
  h.connect();
  EXPECT_TRUE(h.send({"200", "1", "x"}).empty());
  EXPECT_EQ(h.log_lines().back(), R"({"conn":1,"dir":"in","msg":"unknown","id":200,"fields":["1","x"]})");
  EXPECT_TRUE(h.violations().empty());
}

TEST(Session, PositionsOrdersAndPnl) {
  SessionHarness h;
  h.open();
  h.connect();
  auto positions = h.send({"61", "1"});
  ASSERT_EQ(ids(positions), (std::vector<std::string>{"61", "61", "61", "61", "61", "62"}));
  EXPECT_EQ(positions[3][4], "IBM");
  EXPECT_EQ(positions[3][14], "0");  // a closed position is still reported
  EXPECT_EQ(positions[4][2], "U7654321");
  EXPECT_EQ(positions[4][14], "12.5");

  auto orders = h.send({"16", "1"});
  ASSERT_EQ(ids(orders), (std::vector<std::string>{"5", "3", "5", "3", "5", "3", "53"}));
  EXPECT_EQ(orders[3][2], "PreSubmitted");
  EXPECT_EQ(orders[4][20], "U7654321");
  EXPECT_EQ(orders[5], (Fields{"3", "31", "Submitted", "2", "3", "480.42", "1840003", "0", "480.42", "7", "", "0"}));
  EXPECT_EQ(ids(h.send({"5", "1"})), (std::vector<std::string>{"53"})) << "this client placed none";

  EXPECT_EQ(h.send({"92", "8", "DU1234567", ""}), (std::vector<Fields>{{"94", "8", "707.75", "495.35", "212.4"}}));
}

TEST(Session, AccountSummaryAnswersTheTagsAskedFor) {
  struct Case {
    std::string tags;
    std::vector<std::string> rows;  // account:tag:currency
  };
  const Case cases[] = {
      {"NetLiquidation,AccountType", {"DU1234567:AccountType:", "DU1234567:NetLiquidation:USD", "U7654321:AccountType:",
                                      "U7654321:NetLiquidation:USD"}},
      {"$LEDGER", {"DU1234567:UnrealizedPnL:BASE", "U7654321:UnrealizedPnL:BASE"}},
      {"$LEDGER:EUR", {"DU1234567:UnrealizedPnL:EUR"}},
      {"$LEDGER:ALL", {"DU1234567:UnrealizedPnL:BASE", "DU1234567:UnrealizedPnL:USD", "DU1234567:UnrealizedPnL:EUR",
                       "U7654321:UnrealizedPnL:BASE", "U7654321:UnrealizedPnL:USD"}},
      {"NoSuchTag", {}},
  };
  for (const auto& c : cases) {
    SessionHarness h;
    h.open();
    h.connect();
    auto answer = h.send({"62", "1", "9", "All", c.tags});
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer.back(), (Fields{"64", "1", "9"})) << c.tags;
    std::vector<std::string> rows;
    for (std::size_t i = 0; i + 1 < answer.size(); ++i) {
      const Fields& r = answer[i];
      ASSERT_EQ(r.size(), 7u);
      EXPECT_EQ(r[2], "9");
      // Ledger tests look at one tag of the ledger rows only.
      if (c.tags.rfind("$LEDGER", 0) == 0 && r[4] != "UnrealizedPnL") continue;
      rows.push_back(r[3] + ":" + r[4] + ":" + r[6]);
    }
    EXPECT_EQ(rows, c.rows) << c.tags;
  }
}

TEST(Session, SymbolsAndContractDetails) {
  SessionHarness h;
  h.open();
  h.connect();
  auto symbols = [&](const std::string& pattern) {
    auto answer = h.send({"81", "3", pattern});
    std::vector<std::string> out;
    EXPECT_EQ(answer.size(), 1u);
    if (answer.empty()) return out;
    const Fields& f = answer[0];
    // 176: conId, symbol, secType, primary, currency, count, types..., description, issuer
    for (std::size_t i = 3; i < f.size();) {
      out.push_back(f[i + 1] + "/" + f[i + 3]);
      i += 6 + std::stoul(f[i + 5]) + 2;
    }
    return out;
  };
  EXPECT_EQ(symbols("AA"), (std::vector<std::string>{"AAPL/NASDAQ"}));
  EXPECT_EQ(symbols("sho"), (std::vector<std::string>{"SHOP/NYSE", "SHOP/TSE"}));
  EXPECT_EQ(symbols("micro"), (std::vector<std::string>{"MSFT/NASDAQ", "AMD/NASDAQ"}));  // by name
  EXPECT_EQ(symbols("QQQQ"), std::vector<std::string>{});

  auto details = [&](const std::string& symbol, const std::string& currency) {
    return h.send({"9", "8", "4", "0", symbol, "STK", "", "0", "", "", "SMART", "", currency, "", "", "0", "", "", ""});
  };
  EXPECT_EQ(ids(details("SHOP", "USD")), (std::vector<std::string>{"10", "52"}));
  auto both = details("SHOP", "");
  ASSERT_EQ(ids(both), (std::vector<std::string>{"10", "10", "52"}));
  EXPECT_EQ(both[0][20], "NYSE");
  EXPECT_EQ(both[1][20], "TSE");
  EXPECT_EQ(details("ZZZZ", "USD"),
            (std::vector<Fields>{{"4", "2", "4", "200", "No security definition has been found for the request", ""}}));
  EXPECT_TRUE(h.violations().empty());
}

TEST(Session, OrderFlow) {
  SessionHarness h;
  h.open();
  h.connect();
  h.send({"61", "1"});  // positions subscribed: a fill pushes the new position

  auto limit = h.send(order_fields("1001", "AAPL", "BUY", "3", "LMT", "100.25"));
  ASSERT_EQ(ids(limit), (std::vector<std::string>{"5", "3", "5", "3"}));
  EXPECT_EQ(limit[1][2], "PreSubmitted");
  EXPECT_EQ(limit[3], (Fields{"3", "1001", "Submitted", "0", "3", "0", "1900001", "0", "0", "2001", "", "0"}));
  EXPECT_EQ(limit[2][86], "Submitted");

  // The same id again changes the working order (TWS's modify); a finished one's id is a duplicate.
  auto changed = h.send(order_fields("1001", "AAPL", "BUY", "3", "LMT", "100"));
  ASSERT_EQ(ids(changed), (std::vector<std::string>{"5", "3"}));
  EXPECT_EQ(changed[0][16], "100");
  EXPECT_EQ(h.send(order_fields("1002", "NOPE", "BUY", "3", "LMT", "1")),
            (std::vector<Fields>{{"4", "2", "1002", "200", "No security definition has been found for the request", ""}}));

  auto market = h.send(order_fields("1003", "AAPL", "BUY", "5", "MKT", ""));
  // The fill's EXECUTION_DATA and COMMISSION_REPORT come between the states and the position.
  ASSERT_EQ(ids(market), (std::vector<std::string>{"5", "3", "5", "3", "5", "3", "11", "59", "61"}));
  EXPECT_EQ(market[4][86], "Filled");
  EXPECT_EQ(market[5], (Fields{"3", "1003", "Filled", "5", "0", "189.5", "1900002", "0", "189.5", "2001", "", "0"}));
  // 100 at 178.5 plus 5 at 189.5
  EXPECT_EQ(market[8][14], "105");
  EXPECT_EQ(market[8][15], "179.02380952380952");

  EXPECT_EQ(h.send({"4", "1", "1001", ""}),
            (std::vector<Fields>{{"3", "1001", "Cancelled", "0", "3", "0", "1900001", "0", "0", "2001", "", "0"},
                                 {"4", "2", "1001", "202", "Order Canceled - reason:", ""}}));
  EXPECT_EQ(h.send(order_fields("1001", "AAPL", "BUY", "3", "LMT", "100")),
            (std::vector<Fields>{{"4", "2", "1001", "103", "Duplicate order id", ""}}));
  EXPECT_EQ(h.send({"4", "1", "1001", ""}),
            (std::vector<Fields>{{"4", "2", "1001", "10148",
                                  "OrderId 1001 that needs to be cancelled cannot be cancelled, state: Cancelled.", ""}}));
  EXPECT_EQ(h.send({"4", "1", "1003", ""}),
            (std::vector<Fields>{{"4", "2", "1003", "10148",
                                  "OrderId 1003 that needs to be cancelled cannot be cancelled, state: Filled.", ""}}));
  EXPECT_EQ(h.send({"4", "1", "4242", ""}),
            (std::vector<Fields>{{"4", "2", "4242", "10147", "OrderId 4242 that needs to be cancelled is not found.", ""}}));
  EXPECT_EQ(h.send({"8", "1", "1"}), (std::vector<Fields>{{"9", "1", "1004"}}));
  EXPECT_EQ(ids(h.send({"5", "1"})), (std::vector<std::string>{"53"})) << "nothing of this client still works";
  EXPECT_TRUE(h.violations().empty());
}

TEST(Session, MalformedOrderIsRefusedNotPlaced) {
  SessionHarness h;
  h.open();
  h.connect();
  Fields order = order_fields("1001", "AAPL", "BUY", "3", "LMT", "100");
  order.pop_back();
  auto answer = h.send(order);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0][3], "320");
  EXPECT_EQ(h.violations().size(), 1u);
  order.push_back("");
  order.push_back("extra");  // an extra trailing field alone: logged, still placed
  EXPECT_EQ(ids(h.send(order)), (std::vector<std::string>{"5", "3", "5", "3"}));
  EXPECT_EQ(h.violations().size(), 2u);
}

TEST(Session, ScriptedErrorsAndSilence) {
  SessionHarness h(R"({"behaviour": {"errors": {"REQ_POSITIONS": {"code": 321, "text": "Error validating request"},
                                                 "REQ_CONTRACT_DATA": {"code": 162, "text": "Historical"}},
                                      "silent": ["REQ_MATCHING_SYMBOLS", "REQ_ALL_OPEN_ORDERS"]}})");
  h.open();
  h.connect();
  EXPECT_EQ(h.send({"61", "1"}), (std::vector<Fields>{{"4", "2", "-1", "321", "Error validating request", ""}}));
  EXPECT_EQ(h.send({"9", "8", "4", "0", "AAPL", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "", "", ""}),
            (std::vector<Fields>{{"4", "2", "4", "162", "Historical", ""}}));
  EXPECT_TRUE(h.send({"81", "3", "AA"}).empty());
  EXPECT_TRUE(h.send({"16", "1"}).empty());
  EXPECT_EQ(ids(h.send({"17", "1"})), (std::vector<std::string>{"15"})) << "other requests still answered";
}

TEST(Session, ScriptedStartApi) {
  {
    SessionHarness h(R"({"behaviour": {"silent": ["START_API"]}})");
    h.open();
    EXPECT_TRUE(h.connect().empty()) << "no accounts, no next id, no notices";
    EXPECT_FALSE(h.session().closing());
    EXPECT_EQ(ids(h.send({"17", "1"})), (std::vector<std::string>{"15"})) << "later requests are answered";
  }
  SessionHarness h(R"({"behaviour": {"errors": {"START_API": {"code": 502, "text": "Couldn't connect to TWS."}}}})");
  h.open();
  EXPECT_EQ(h.connect(), (std::vector<Fields>{{"4", "2", "-1", "502", "Couldn't connect to TWS.", ""}}));
}

TEST(Session, PnlRepeatsAtTheScenarioInterval) {
  SessionHarness h(R"({"pnlIntervalMs": 50})");
  h.open();
  h.connect();
  const std::vector<Fields> update = {{"94", "8", "38.2", "149.95", "0"}};
  EXPECT_EQ(h.send({"92", "8", "U7654321", ""}), update);
  auto next = h.session().tick(Session::Clock::now());
  ASSERT_TRUE(next);
  EXPECT_TRUE(h.take().empty()) << "not due yet";
  EXPECT_TRUE(h.session().tick(*next));
  EXPECT_EQ(h.take(), update);
  h.send({"93", "8"});
  EXPECT_FALSE(h.session().tick(*next + std::chrono::seconds(1))) << "no subscription left";
  EXPECT_TRUE(h.take().empty());
}

Fields market_data_request(const std::string& req_id, const std::string& symbol) {
  return {"1", "11", req_id, "0", symbol, "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "", "0", "0", ""};
}

// The messages without the last-trade timestamp's value, which is the clock's.
std::vector<Fields> without_time(std::vector<Fields> messages) {
  for (auto& m : messages) {
    if (m.size() == 5 && m[0] == "46") m[4] = "T";
  }
  return messages;
}

TEST(Session, MarketDataLiveDelayedClosedAndRefused) {
  SessionHarness h(R"({"marketData": {"tickIntervalMs": 50, "notSubscribed": {"TSLA": 354, "AMD": 10089},
                                      "noDelayedData": ["AMD"], "closed": ["IBM"]}})");
  h.open();
  h.connect();
  EXPECT_EQ(without_time(h.send(market_data_request("5", "AAPL"))),
            (std::vector<Fields>{{"81", "5", "0.01", "9c0001", "3"},
                                 {"58", "1", "5", "1"},
                                 {"1", "6", "5", "1", "189.49", "100", "0"},
                                 {"1", "6", "5", "2", "189.51", "200", "0"},
                                 {"1", "6", "5", "4", "189.5", "10", "0"},
                                 {"2", "6", "5", "8", "1000"},
                                 {"46", "6", "5", "45", "T"}}));
  const auto refused = [&](const std::string& id, const std::string& symbol) {
    auto answer = h.send(market_data_request(id, symbol));
    return answer.size() == 1 && answer[0].size() > 4 ? answer[0][3] + " " + answer[0][4] : "(not one error)";
  };
  EXPECT_EQ(refused("6", "TSLA"),
            "354 Requested market data is not subscribed.Delayed market data is available.Error&NASDAQ/STK/Top&NASDAQ/STK/Top");
  EXPECT_EQ(refused("7", "AMD"),
            "10089 Requested market data requires additional subscription for API. See link in 'Market Data "
            "Connections' dialog for more details.Delayed market data is available.AMD NASDAQ/TOP/ALL");
  EXPECT_EQ(refused("8", "ZZZZ"), "200 No security definition has been found for the request");

  EXPECT_TRUE(h.send({"59", "1", "3"}).empty());
  EXPECT_EQ(refused("9", "AMD"), "10168 Requested market data is not subscribed. Delayed market data is not enabled.");
  EXPECT_EQ(without_time(h.send(market_data_request("10", "TSLA"))),
            (std::vector<Fields>{{"81", "10", "0.01", "9c0001", "3"},
                                 {"58", "1", "10", "3"},
                                 {"4", "2", "10", "10167",
                                  "Requested market data is not subscribed. Displaying delayed market data.", ""},
                                 {"1", "6", "10", "66", "244.09", "100", "0"},
                                 {"1", "6", "10", "67", "244.11", "200", "0"},
                                 {"1", "6", "10", "68", "244.1", "10", "0"},
                                 {"2", "6", "10", "74", "1000"},
                                 {"46", "6", "10", "88", "T"}}));
  // Live data where there is a subscription, whatever type was asked for; a closed market's
  // bid and ask are -1.
  const auto ibm = h.send(market_data_request("11", "IBM"));
  ASSERT_EQ(ibm.size(), 7u);
  EXPECT_EQ(ibm[1], (Fields{"58", "1", "11", "1"}));
  EXPECT_EQ(ibm[2], (Fields{"1", "6", "11", "1", "-1", "100", "0"}));
  EXPECT_EQ(ibm[3], (Fields{"1", "6", "11", "2", "-1", "200", "0"}));

  // The next step of each streaming request once its interval is up; none after a cancel.
  EXPECT_TRUE(h.send({"2", "2", "10"}).empty());
  EXPECT_TRUE(h.send({"2", "2", "11"}).empty());
  h.session().tick(Session::Clock::now() + std::chrono::milliseconds(60));
  const auto next = h.take();
  ASSERT_EQ(next.size(), 5u);
  EXPECT_EQ(next[2], (Fields{"1", "6", "5", "4", "189.51", "11", "0"}));
  EXPECT_EQ(h.violations(), std::vector<std::string>{});
}

TEST(Session, ConnectivityNoticesPauseAndDropTheMarketData) {
  SessionHarness h(R"({"marketData": {"tickIntervalMs": 10},
                       "connectivity": [{"afterMs": 100, "code": 1100}, {"afterMs": 200, "code": 1102},
                                        {"afterMs": 300, "code": 1101}]})");
  h.open();
  h.connect();
  const auto start = Session::Clock::now();
  EXPECT_EQ(h.send(market_data_request("5", "AAPL")).size(), 7u);
  const auto at = [&](int ms) {
    h.session().tick(start + std::chrono::milliseconds(ms));
    return ids(h.take());
  };
  EXPECT_EQ(at(150), (std::vector<std::string>{"4"})) << "lost: the notice and no ticks";
  EXPECT_EQ(at(170), std::vector<std::string>{});
  EXPECT_EQ(at(250), (std::vector<std::string>{"4", "1", "1", "1", "2", "46"})) << "restored, data kept";
  EXPECT_EQ(at(350), (std::vector<std::string>{"4"})) << "restored, data lost: the request is gone";
  EXPECT_EQ(at(450), std::vector<std::string>{});
}

// A pushed position reaches a positions subscriber only, and the book keeps it: a later
// REQ_PNL_SINGLE values it at the scenario price; a contract not held gets nothing.
TEST(Session, PositionPushesAndPerPositionPnl) {
  SessionHarness h(R"({"positionPushes": [
      {"afterMs": 100, "account": "DU1234567", "symbol": "AAPL", "quantity": 150, "averageCost": 170},
      {"afterMs": 200, "account": "DU1234567", "symbol": "MSFT", "quantity": 0, "averageCost": 0}]})");
  h.open();
  h.connect();
  const auto start = Session::Clock::now();
  h.session().tick(start + std::chrono::milliseconds(150));
  EXPECT_EQ(h.take(), std::vector<Fields>{}) << "not subscribed";
  ASSERT_EQ(ids(h.send({"61", "1"})).back(), "62");
  h.session().tick(start + std::chrono::milliseconds(250));
  const auto pushed = h.take();
  ASSERT_EQ(ids(pushed), (std::vector<std::string>{"61"}));
  EXPECT_EQ(pushed[0][4], "MSFT");
  EXPECT_EQ(pushed[0][14], "0");
  // AAPL (265598) at 189.5, 150 held at 170: unrealized 2925; the day's 1825 against the
  // start's 100 at 178.5.
  EXPECT_EQ(h.send({"94", "9", "DU1234567", "", "265598"}),
            (std::vector<Fields>{{"95", "9", "150", "1825", "2925", "0", "28425"}}));
  EXPECT_EQ(h.send({"94", "10", "U7654321", "", "265598"}), std::vector<Fields>{});
  std::vector<std::string> out;
  for (const auto& line : h.log_lines()) {
    if (line.find(R"("dir":"out")") != std::string::npos) out.push_back(line.substr(0, line.find(R"(,"sentUs":)")));
  }
  EXPECT_EQ(out, (std::vector<std::string>{
                     R"({"conn":1,"dir":"out","msg":"POSITION_DATA","account":"DU1234567","symbol":"MSFT","quantity":0)"}));
  EXPECT_TRUE(h.violations().empty());
}

// Pushed orders: a client gets its own (an order without clientId is the connecting
// client's), client 0 every client's; a step for an order cancelled meanwhile is passed over.
TEST(Session, ScriptedOrderPushesReachTheClientsThatOwnThem) {
  SessionHarness h(R"({"orderPushes": [
      {"afterMs": 100, "order": {"orderId": 501, "symbol": "AAPL", "quantity": 10, "limitPrice": 180}},
      {"afterMs": 100, "order": {"orderId": 77, "clientId": 7, "symbol": "MSFT", "quantity": 2, "limitPrice": 400}},
      {"afterMs": 200, "orderId": 501, "status": "Filled", "averageFillPrice": 179.9}]})");
  h.open();
  h.open();
  const auto start = Session::Clock::now();
  h.connect();
  h.connect("v100..176", "0", 1);
  const auto at = [&](int ms, std::size_t index) {
    h.session(index).tick(start + std::chrono::milliseconds(ms));
    return h.take(index);
  };
  EXPECT_EQ(at(50, 0), std::vector<Fields>{});

  const auto own = at(150, 0);
  ASSERT_EQ(ids(own), (std::vector<std::string>{"5", "3"})) << "the other client's order stays away";
  EXPECT_EQ(own[0][1], "501");
  EXPECT_EQ(own[0][3], "AAPL");
  EXPECT_EQ(own[0][20], "DU1234567") << "the first managed account when none is given";
  EXPECT_EQ(own[0][24], "2001");
  EXPECT_EQ(own[1], (Fields{"3", "501", "Submitted", "0", "10", "0", "1900001", "0", "0", "2001", "", "0"}));
  EXPECT_EQ(ids(h.send({"5", "1"})), (std::vector<std::string>{"5", "3", "53"})) << "the book holds it";

  const auto master = at(150, 1);
  ASSERT_EQ(ids(master), (std::vector<std::string>{"5", "3", "5", "3"}));
  EXPECT_EQ(master[1][1], "501");
  EXPECT_EQ(master[1][9], "0") << "its own order";
  EXPECT_EQ(master[3][1], "77");
  EXPECT_EQ(master[3][9], "7");

  EXPECT_EQ(at(250, 1)[1], (Fields{"3", "501", "Filled", "10", "0", "179.9", "1900002", "0", "179.9", "0", "", "0"}));
  EXPECT_EQ(ids(h.send({"4", "1", "501", ""})), (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(at(250, 0), std::vector<Fields>{}) << "a cancelled order never fills";
  EXPECT_EQ(h.violations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tws_sim

namespace tws_sim {
namespace {

using test::Fields;
using test::ids;
using test::SessionHarness;

Fields history_request(const std::string& req_id, const std::string& symbol, const std::string& what,
                       const std::string& format_date) {
  return {"20", req_id, "0", symbol, "STK", "", "0", "", "", "SMART", "", "USD", "", "", "0", "",
          "1 min", "1 D", "0", what, format_date, "0", ""};
}

TEST(Session, HistoricalBarsFromTheQuoteScript) {
  SessionHarness h(R"({"marketData": {"paths": {"AAPL": [189.20, 189.60, 189.40]}}})");
  h.open();
  h.connect();
  auto answer = h.send(history_request("7", "AAPL", "TRADES", "2"));
  ASSERT_EQ(answer.size(), 1u);
  const Fields& f = answer[0];
  // id, reqId, start, end, count, then 8 fields a bar.
  ASSERT_EQ(f.size(), 5u + 3 * 8);
  EXPECT_EQ(f[0], "17");
  EXPECT_EQ(f[1], "7");
  EXPECT_EQ(f[4], "3");
  const Fields second(f.begin() + 13, f.begin() + 21);
  EXPECT_EQ(std::stoll(second[0]) - std::stoll(f[5]), 60);
  // Opens at the last close, a cent of wick on each side, the path's price as its close.
  EXPECT_EQ(Fields(second.begin() + 1, second.end()),
            (Fields{"189.2", "189.61", "189.19", "189.6", "110", "189.4", "11"}));

  // Text dates and no volume for other kinds; a cycle of 30 without a path.
  auto mid = h.send(history_request("8", "MSFT", "MIDPOINT", "1"));
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_EQ(mid[0][4], "30");
  EXPECT_EQ(mid[0][5].size(), std::string("20251231  10:00:00").size());
  EXPECT_EQ(Fields(mid[0].begin() + 10, mid[0].begin() + 13), (Fields{"-1", "-1", "-1"}));
  EXPECT_TRUE(h.violations().empty());

  EXPECT_EQ(h.send(history_request("9", "ZZZZ", "TRADES", "2")),
            (std::vector<Fields>{{"4", "2", "9", "200", "No security definition has been found for the request", ""}}));
  EXPECT_EQ(h.send({"25", "1", "7"}),
            (std::vector<Fields>{{"4", "2", "7", "366", "No historical data query found for ticker id:7", ""}}));
  h.send(history_request("10", "AAPL", "TRADES", "3"));
  EXPECT_EQ(h.violations(),
            std::vector<std::string>{R"({"conn":1,"violation":"REQ_HISTORICAL_DATA: formatDate 3 is not 1 or 2"})"});
}

TEST(Session, ScriptedHistoricalPacingViolation) {
  SessionHarness h(R"({"behaviour": {"errors": {"REQ_HISTORICAL_DATA": {"code": 162,
      "text": "Historical Market Data Service error message:Historical data request pacing violation"}}}})");
  h.open();
  h.connect();
  EXPECT_EQ(h.send(history_request("7", "AAPL", "TRADES", "2")),
            (std::vector<Fields>{{"4", "2", "7", "162",
                                  "Historical Market Data Service error message:Historical data request pacing violation", ""}}));
}

}  // namespace
}  // namespace tws_sim
