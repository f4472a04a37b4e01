// Scenario loading: the built-in defaults, overlays, and the errors a test author would hit.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "sim/dxtrade/src/rules.hpp"
#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {
namespace {

TEST(Scenario, BuiltInDefaultsDescribeAPaperAccountAndALiveOne) {
  auto s = load_scenario("");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->username, "demo");
  ASSERT_EQ(s->accounts.size(), 3u);
  EXPECT_EQ(s->current_account, "9120001");  // the first account, as none is named
  EXPECT_EQ(s->accounts[0].account.at("paperMoney"), boost::json::value(true));
  EXPECT_EQ(s->accounts[2].account.at("paperMoney"), boost::json::value(false));
  EXPECT_FALSE(s->accounts[0].orders.empty());
  EXPECT_TRUE(s->accounts[0].routes.contains("STOCK"));
  EXPECT_FALSE(s->accounts[1].routes.contains("STOCK"));  // switching there needs a route set
  EXPECT_EQ(s->push.upgrade, UpgradeBehaviour::accept);
  EXPECT_EQ(s->push.quote_interval, std::chrono::milliseconds(1000));
}

TEST(Scenario, OverlayMergesObjectsAndReplacesLists) {
  auto s = load_scenario(R"({
    "credentials": {"password": "other"},
    "currentAccount": "9120003",
    "shortLocateDestinations": ["ONLY"],
    "push": {"quoteIntervalMs": 0, "upgrade": "redirect-loop"}
  })");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->username, "demo");  // kept from the defaults
  EXPECT_EQ(s->password, "other");
  EXPECT_EQ(s->current_account, "9120003");
  EXPECT_EQ(s->short_locate_destinations, std::vector<std::string>{"ONLY"});
  EXPECT_EQ(s->push.quote_interval.count(), 0);
  EXPECT_EQ(s->push.upgrade, UpgradeBehaviour::redirect_loop);
  EXPECT_TRUE(s->push.tracking_frame);
}

TEST(Scenario, ReplacedAccountsWithStringIdsStartWithTheFirst) {
  auto s = load_scenario(R"({"accounts": [{"account": {"id": "ACC-7", "paperMoney": true}},
                                          {"account": {"id": 12345}}]})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->accounts[0].id, "ACC-7");
  EXPECT_EQ(s->accounts[1].id, "12345");
  EXPECT_EQ(s->current_account, "ACC-7");
}

TEST(Scenario, RulesAndFramesAreRead) {
  auto s = load_scenario(R"({
    "rules": [
      {"method": "POST", "path": "/api/auth/login", "status": 200, "contentType": "text/html", "body": "<html>"},
      {"path": "/client/connector", "skip": 1, "times": 1, "status": 302, "headers": {"Location": "{base}{target}"}},
      {"method": "PUT", "path": "/api/userSettings", "delayMs": 250, "setCookies": ["A=1"]},
      {"path": "/api/orders/single", "closeConnection": true}
    ],
    "push": {"frames": [
      {"raw": "5|hello"},
      {"message": {"type": "QUOTE", "body": []}, "delayMs": 100, "connection": 2},
      {"messages": [{"type": "A"}, {"type": "B"}]},
      {"binary": "bin"}, {"invalidUtf8": true}, {"oversizedBytes": 2000000}, {"close": true}, {"drop": true}
    ]}
  })");
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->rules.size(), 4u);
  EXPECT_EQ(s->rules[0].status, 200);
  EXPECT_EQ(s->rules[0].body, "<html>");
  EXPECT_EQ(s->rules[1].method, "");
  EXPECT_EQ(s->rules[1].skip, 1);
  EXPECT_EQ(s->rules[1].times, 1);
  EXPECT_EQ(s->rules[1].headers, (HeaderList{{"Location", "{base}{target}"}}));
  EXPECT_FALSE(s->rules[2].status);
  EXPECT_EQ(s->rules[2].delay.count(), 250);
  EXPECT_TRUE(s->rules[3].close_connection);

  const auto& f = s->push.frames;
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[0].text, "5|hello");
  EXPECT_EQ(f[1].text, R"(26|{"type":"QUOTE","body":[]})");
  EXPECT_EQ(f[1].connection, 2);
  EXPECT_EQ(f[2].text, R"(12|{"type":"A"}12|{"type":"B"})");
  EXPECT_EQ(f[3].kind, PushFrame::Kind::binary);
  EXPECT_EQ(f[4].kind, PushFrame::Kind::invalid_utf8);
  EXPECT_EQ(f[5].kind, PushFrame::Kind::oversized);
  EXPECT_EQ(f[5].size, 2000000u);
  EXPECT_EQ(f[6].kind, PushFrame::Kind::close);
  EXPECT_EQ(f[7].kind, PushFrame::Kind::drop);
}

TEST(Scenario, FaultsAndThePnlTimelineAreRead) {
  auto s = load_scenario(R"({
    "movingPnl": true,
    "faults": [
      {"at": 2.5, "kind": "expireSession", "closePush": false},
      {"at": 0, "from": "start", "kind": "refuseLogin", "reason": "accountGone", "times": 1},
      {"at": 1, "kind": "silencePush"}
    ],
    "pnlTimeline": [{"at": 0.25, "account": "9120002", "dayNetPl": -1200, "dayClosedPl": -800.5}],
    "rules": [{"path": "/api/orders/cancel", "swallowCancel": true, "fault": "dropPush"}]
  })");
  ASSERT_TRUE(s) << s.error();
  EXPECT_TRUE(s->moving_pnl);
  ASSERT_EQ(s->faults.size(), 3u);
  EXPECT_EQ(s->faults[0].at.count(), 2500);
  EXPECT_FALSE(s->faults[0].from_start);
  EXPECT_FALSE(s->faults[0].close_push);
  EXPECT_TRUE(s->faults[1].from_start);
  EXPECT_EQ(s->faults[1].refusal, LoginRefusal::account_gone);
  EXPECT_EQ(s->faults[1].times, 1);
  EXPECT_EQ(s->faults[2].kind, FaultKind::silence_push);
  EXPECT_TRUE(s->faults[2].close_push);
  EXPECT_FALSE(s->faults[2].times);
  ASSERT_EQ(s->pnl_timeline.size(), 1u);
  EXPECT_EQ(s->pnl_timeline[0].at.count(), 250);
  EXPECT_EQ(s->pnl_timeline[0].account, "9120002");
  EXPECT_EQ(s->pnl_timeline[0].figures, (boost::json::object{{"dayNetPl", -1200}, {"dayClosedPl", -800.5}}));
  EXPECT_TRUE(s->rules[0].swallow_cancel);
  EXPECT_EQ(s->rules[0].fault, FaultKind::drop_push);
  EXPECT_FALSE(load_scenario("")->moving_pnl);
}

TEST(Scenario, MistakesAreReportedWithTheirPlace) {
  struct Case {
    const char* overlay;
    const char* error;
  };
  const Case cases[] = {
      {R"({"credentails": {}})", "scenario: credentails is not a known member"},
      {R"({"rules": [{"path": "/x", "statsu": 403}]})", "scenario: rules[0].statsu is not a known member"},
      {R"({"rules": [{"path": "api/x", "status": 403}]})", "scenario: rules[0].path must start with \"/\""},
      {R"({"rules": [{"path": "/x", "body": "no status"}]})", "scenario: rules[0].status is needed for a scripted body or headers"},
      {R"({"rules": [{"path": "/x", "status": 99}]})", "scenario: rules[0].status must be a whole number from 100 to 599"},
      {R"({"push": {"upgrade": "sometimes"}})", "scenario: push.upgrade must be accept, refuse, redirect-loop, redirect-once or close-after-upgrade"},
      {R"({"push": {"frames": [{"raw": "a", "close": true}]}})",
       "scenario: push.frames[0] needs exactly one of raw, message, messages, binary, invalidUtf8, oversizedBytes, close, drop"},
      {R"({"currentAccount": "nope"})", "scenario: currentAccount names no account of the list"},
      {R"({"accounts": [{"account": {"accountCode": "X"}}]})", "scenario: accounts[0].account.id is required"},
      {R"({"credentials": {"password": 5}})", "scenario: credentials.password must be a string"},
      {R"({"faults": [{"kind": "expireSession"}]})", "scenario: faults[0].at is required (seconds)"},
      {R"({"faults": [{"at": 1, "from": "boot", "kind": "dropPush"}]})", "scenario: faults[0].from must be login or start"},
      {R"({"faults": [{"at": 1, "kind": "explode"}]})",
       "scenario: faults[0].kind must be expireSession, closePush, dropPush, silencePush or refuseLogin"},
      {R"({"faults": [{"at": 1, "kind": "dropPush", "times": 2}]})", "scenario: faults[0].times applies to refuseLogin only"},
      {R"({"faults": [{"at": 1, "kind": "refuseLogin", "reason": "tired"}]})",
       "scenario: faults[0].reason must be password or accountGone"},
      {R"({"pnlTimeline": [{"at": 1, "dayNetPl": "-1200"}]})",
       "scenario: pnlTimeline[0].dayNetPl must be a number (a metrics figure)"},
      {R"({"pnlTimeline": [{"at": 1}]})", "scenario: pnlTimeline[0] sets no figure (dayNetPl, dayClosedPl, dayOpenPl, ...)"},
      {R"({"pnlTimeline": [{"at": 1, "account": "nope", "dayNetPl": 1}]})",
       "scenario: pnlTimeline[0].account names no account of the list"},
      {R"({"rules": [{"path": "/api/orders/single", "swallowCancel": true}]})",
       "scenario: rules[0].swallowCancel applies to /api/orders/cancel only"},
      {R"({"rules": [{"path": "/api/orders/cancel", "swallowCancel": true, "fillOnCancel": true}]})",
       "scenario: rules[0].swallowCancel cannot be combined with fillOnCancel"},
      {R"({"rules": [{"path": "/x", "fault": "refuseLogin"}]})",
       "scenario: rules[0].fault must be expireSession, closePush, dropPush or silencePush"},
      {R"({"rules": [{"path": "/x", "fault": "dropPush", "closeConnection": true}]})",
       "scenario: rules[0].fault cannot be combined with status or closeConnection"},
      {R"([1])", "scenario: must be a JSON object"},
      {R"({"a":)", nullptr},
  };
  for (const auto& c : cases) {
    auto s = load_scenario(c.overlay);
    ASSERT_FALSE(s) << c.overlay;
    if (c.error != nullptr) EXPECT_EQ(s.error(), c.error);
    else EXPECT_EQ(s.error().rfind("scenario: not valid JSON", 0), 0u) << s.error();
  }
}

TEST(RuleBook, AppliesInsideTheSkipAndTimesWindow) {
  RouteRule second_upgrade;
  second_upgrade.path = "/client/connector";
  second_upgrade.skip = 1;
  second_upgrade.times = 1;
  second_upgrade.status = 403;
  RouteRule every_put;
  every_put.method = "PUT";
  every_put.path = "/api/userSettings";
  every_put.status = 500;
  RuleBook book({second_upgrade, every_put});

  EXPECT_EQ(book.match("GET", "/client/connector"), nullptr);
  const RouteRule* hit = book.match("GET", "/client/connector");
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->status, 403);
  EXPECT_EQ(book.match("GET", "/client/connector"), nullptr);

  EXPECT_EQ(book.match("POST", "/api/userSettings"), nullptr);
  EXPECT_NE(book.match("PUT", "/api/userSettings"), nullptr);
  EXPECT_NE(book.match("PUT", "/api/userSettings"), nullptr);
  EXPECT_EQ(book.match("PUT", "/api/userSettings/x"), nullptr);
}

TEST(RuleBook, EveryMatchingRuleCountsTheRequest) {
  RouteRule first;
  first.path = "/a";
  first.times = 1;
  first.status = 500;
  RouteRule later;
  later.path = "/a";
  later.skip = 1;
  later.status = 404;
  RuleBook book({first, later});
  EXPECT_EQ(book.match("GET", "/a")->status, 500);
  EXPECT_EQ(book.match("GET", "/a")->status, 404);  // "skip": 1 counted the first request
}

TEST(RuleBook, FillsPlaceholders) {
  EXPECT_EQ(fill_placeholders("{base}{target}", "https://127.0.0.1:9", "/client/connector?a=1"),
            "https://127.0.0.1:9/client/connector?a=1");
  EXPECT_EQ(fill_placeholders("{bas}{target", "B", "T"), "{bas}{target");
}

}  // namespace
}  // namespace dxtrade_sim
