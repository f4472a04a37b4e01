// The simulated platform's behaviour as a client sees it over REST and the push channel.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <boost/json/parse.hpp>

#include "sim/dxtrade/src/platform.hpp"

namespace dxtrade_sim {
namespace {
namespace json = boost::json;

// A minimal browser: keeps cookies, sends the CSRF token once it has one.
struct Browser {
  explicit Browser(Platform& p) : platform(p) {}

  Platform& platform;
  std::map<std::string, std::string> jar;
  std::optional<std::string> csrf;

  Handled send(const std::string& method, const std::string& target, const std::string& body = "",
               CancelMode cancel = CancelMode::cancel) {
    HeaderList headers{{"Host", "127.0.0.1"}};
    std::string cookies;
    for (const auto& [name, value] : jar) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    headers.emplace_back("Cookie", cookies);
    if (csrf) headers.emplace_back("X-CSRF-Token", *csrf);
    Handled h = platform.handle(make_call(method, target, headers, body), cancel);
    for (const auto& c : h.answer.set_cookies) {
      std::string pair = c.substr(0, c.find(';'));
      jar[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    }
    return h;
  }

  void log_in() {
    Handled page = send("GET", "/");
    const std::string marker = "<meta name=\"csrf\" content=\"";
    std::size_t at = page.answer.body.find(marker);
    ASSERT_NE(at, std::string::npos);
    at += marker.size();
    csrf = page.answer.body.substr(at, page.answer.body.find('"', at) - at);
    Handled login = send("POST", "/api/auth/login", R"({"password":"demo-password","username":"demo"})");
    ASSERT_EQ(json::parse(login.answer.body).at_pointer("/loginInfoTO/successful"), json::value(true));
  }

  std::string session() const { return platform.session_of(make_call("GET", "/", {{"Cookie", "JSESSIONID=" + jar.at("JSESSIONID")}}, "")).value_or(""); }
};

std::vector<std::string> types_of(const std::vector<std::string>& frames) {
  std::vector<std::string> types;
  for (const auto& f : frames) types.emplace_back(json::parse(f.substr(f.find('|') + 1)).at("type").as_string());
  return types;
}
std::vector<std::string> types_of(const std::vector<PushOut>& pushes) {
  std::vector<std::string> frames;
  for (const auto& p : pushes) frames.push_back(p.frame);
  return types_of(frames);
}
json::value envelope(const std::string& frame) { return json::parse(frame.substr(frame.find('|') + 1)); }

Scenario scenario(const char* overlay = "") {
  auto s = load_scenario(overlay);
  EXPECT_TRUE(s) << s.error();
  return *s;
}

TEST(Platform, LoginRotatesTheSessionAndKeepsTheCsrfTokenOfTheStartPage) {
  Platform platform(scenario(R"({"csrf": {"token": "tok-123"}})"), 1);
  Browser b(platform);
  Handled page = b.send("GET", "/");
  EXPECT_NE(page.answer.body.find("<meta name=\"csrf\" content=\"tok-123\">"), std::string::npos);
  EXPECT_EQ(page.answer.set_cookies.size(), 2u);  // the anonymous session and the balancer cookie
  std::string anonymous = b.jar.at("JSESSIONID");

  Handled login = b.send("POST", "/api/auth/login", R"({"password":"demo-password","username":"demo"})");
  EXPECT_EQ(login.answer.status, 200);
  EXPECT_NE(b.jar.at("JSESSIONID"), anonymous);
  EXPECT_TRUE(b.jar.count("DXT_LOGIN"));
  EXPECT_FALSE(b.session().empty());

  // The anonymous id is gone; the token still belongs to the logged-in session.
  b.csrf = "tok-123";
  EXPECT_EQ(b.send("POST", "/api/accounts/switch?accountId=9120002").answer.status, 200);
  b.jar["JSESSIONID"] = anonymous;
  EXPECT_EQ(b.send("POST", "/api/accounts/switch?accountId=9120002").answer.status, 401);
}

TEST(Platform, LoginRefusals) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  // Without the start page's cookie.
  EXPECT_EQ(b.send("POST", "/api/auth/login", R"({"password":"demo-password","username":"demo"})").answer.status, 403);
  b.send("GET", "/");
  Handled wrong = b.send("POST", "/api/auth/login", R"({"password":"nope","username":"demo"})");
  EXPECT_EQ(wrong.answer.status, 200);
  EXPECT_EQ(json::parse(wrong.answer.body).at_pointer("/loginInfoTO/successful"), json::value(false));
  EXPECT_EQ(b.send("POST", "/api/auth/login", "username=demo").answer.status, 400);
  EXPECT_EQ(b.send("GET", "/api/userSettings").answer.status, 401);
}

TEST(Platform, StartPageWithoutMetaExpectsAnEmptyToken) {
  Platform platform(scenario(R"({"csrf": {"meta": false}})"), 1);
  Browser b(platform);
  Handled page = b.send("GET", "/");
  EXPECT_EQ(page.answer.body.find("name=\"csrf\""), std::string::npos);
  b.send("POST", "/api/auth/login", R"({"password":"demo-password","username":"demo"})");
  EXPECT_EQ(b.send("POST", "/api/accounts/switch?accountId=9120002").answer.status, 403);  // header missing
  b.csrf = "";
  EXPECT_EQ(b.send("POST", "/api/accounts/switch?accountId=9120002").answer.status, 200);
}

TEST(Platform, CsrfIsCheckedOnEveryChangingRequest) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  std::string good = *b.csrf;
  b.csrf = "forged";
  EXPECT_EQ(b.send("PUT", "/api/userSettings", R"({"settings":{}})").answer.status, 403);
  EXPECT_EQ(b.send("GET", "/api/userSettings").answer.status, 200);  // reads need none
  b.csrf = good;
  EXPECT_EQ(b.send("PUT", "/api/userSettings", R"({"settings":{}})").answer.status, 200);
}

TEST(Platform, InitialStatePushesAccountsFirstAndInstrumentsBeforePositions) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  auto frames = platform.initial_frames(b.session());
  EXPECT_EQ(types_of(frames),
            (std::vector<std::string>{"ACCOUNTS", "ZAVE_DEFAULT_BROKERAGE_ROUTING", "INSTRUMENTS", "ACCOUNT_METRICS",
                                      "POSITIONS", "ORDERS", "SHORT_LOCATE_DESTINATIONS"}));
  json::value accounts = envelope(frames[0]);
  EXPECT_EQ(accounts.at_pointer("/body/currentAccount/id"), json::value(9120001));
  EXPECT_EQ(accounts.at_pointer("/body/availableAccounts").as_array().size(), 3u);
  EXPECT_EQ(envelope(frames[4]).at("accountId"), json::value(9120001));
  EXPECT_EQ(envelope(frames[1]).at_pointer("/body/defaultRoutes/9120001/STOCK"), json::value("SMART"));
}

TEST(Platform, AccountSwitchIsPushedAndShapesTheNextConnection) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  Handled h = b.send("POST", "/api/accounts/switch?accountId=9120003");
  ASSERT_EQ(h.answer.status, 200);
  EXPECT_EQ(b.jar.at("DXT_ACCOUNT"), "9120003");
  EXPECT_EQ(types_of(h.pushes),
            (std::vector<std::string>{"ACCOUNT_SWITCHED", "ACCOUNTS", "ACCOUNT_METRICS", "POSITIONS", "ORDERS"}));
  EXPECT_EQ(h.pushes[0].session, b.session());
  EXPECT_EQ(envelope(h.pushes[0].frame).at_pointer("/body/accountId"), json::value("9120003"));

  auto frames = platform.initial_frames(b.session());
  EXPECT_EQ(envelope(frames[0]).at_pointer("/body/currentAccount/id"), json::value(9120003));
  EXPECT_EQ(envelope(frames[3]).at("accountId"), json::value(9120003));

  EXPECT_EQ(b.send("POST", "/api/accounts/switch?accountId=nope").answer.status, 400);
  EXPECT_EQ(platform.current_account(b.session()), "9120003");
}

TEST(Platform, RouteSettingUpdatesTheRoutesAndPushesThem) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  Handled h = b.send("PUT", "/api/userSettings", R"({"settings":{"DEFAULT_ORDER_ROUTE_9120002 STOCK":"SMART"}})");
  ASSERT_EQ(h.answer.status, 200);
  ASSERT_EQ(types_of(h.pushes), std::vector<std::string>{"ZAVE_DEFAULT_BROKERAGE_ROUTING"});
  EXPECT_EQ(envelope(h.pushes[0].frame).at_pointer("/body/defaultRoutes/9120002/STOCK"), json::value("SMART"));
  Handled read = b.send("GET", "/api/userSettings");
  EXPECT_EQ(json::parse(read.answer.body).at_pointer("/settings/DEFAULT_ORDER_ROUTE_9120002 STOCK"), json::value("SMART"));
  EXPECT_EQ(json::parse(read.answer.body).at_pointer("/settings/THEME"), json::value("dark"));
  EXPECT_EQ(b.send("POST", "/api/userSettings", "[]").answer.status, 400);
}

TEST(Platform, OrdersArePushedAndMarketOrdersMovePositions) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  Handled limit = b.send("POST", "/api/orders/single",
                         R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}],"limitPrice":140.0,"orderSide":"BUY","orderType":"LIMIT","quantity":5,"requestId":"gwt-uid-1234-x","route":"SMART","timeInForce":"GTC"})");
  ASSERT_EQ(limit.answer.status, 200) << limit.answer.body;
  ASSERT_EQ(types_of(limit.pushes), std::vector<std::string>{"ORDERS"});
  json::value pushed = envelope(limit.pushes[0].frame);
  const auto& orders = pushed.at("body").as_array();
  EXPECT_EQ(orders.back().at("status"), json::value("WORKING"));
  EXPECT_EQ(orders.back().at("clientOrderId"), json::value("gwt-uid-1234-x"));
  std::string chain = std::to_string(orders.back().at("orderChainId").as_int64());

  Handled cancel = b.send("DELETE", "/api/orders/cancel?accountId=9120001&orderChainId=" + chain);
  EXPECT_EQ(cancel.answer.status, 200);
  EXPECT_EQ(envelope(cancel.pushes[0].frame).at("body").as_array().back().at("status"), json::value("CANCELED"));
  EXPECT_EQ(b.send("DELETE", "/api/orders/cancel?accountId=9120001&orderChainId=" + chain).answer.status, 400);

  Handled market = b.send("POST", "/api/orders/single",
                          R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"gwt-uid-1000-r","timeInForce":"DAY"})");
  ASSERT_EQ(types_of(market.pushes), (std::vector<std::string>{"ORDERS", "POSITIONS"}));
  json::value positions = envelope(market.pushes[1].frame);
  for (const auto& p : positions.at("body").as_array()) {
    if (const auto* s = p.as_object().if_contains("symbol")) {
      EXPECT_NE(*s, json::value("AAPL"));  // 100 - 100 = closed
    }
  }
}

TEST(Platform, OrderRefusals) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  struct Case {
    std::string body;
    int status;
    std::string description;
  };
  // A well-shaped order with `change` spliced in after its account.
  auto order = [](const std::string& account, const std::string& rest) {
    return R"({"accountId":")" + account + R"(","directExchange":false,)" + rest + "}";
  };
  const std::string leg = R"("legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}])";
  const std::string tail = R"("orderSide":"BUY","requestId":"gwt-uid-1234-t","timeInForce":"DAY")";
  const Case cases[] = {
      {"not json", 422, "the body is not JSON: syntax error"},
      {"[]", 422, "the body must be a JSON object"},
      {order("9120001", leg + R"(,"orderType":"MARKET",)" + tail), 422, "member `quantity` is missing"},
      {order("9120001", leg + R"(,"orderType":"MARKET","quantity":null,)" + tail), 422, "member `quantity` must be a number"},
      {order("9120001", leg + R"(,"orderType":"MARKET","quantity":1,"price":5.0,)" + tail), 422,
       "member `price` is not part of an order"},
      {order("9120001", R"("legs":[],"orderType":"MARKET","quantity":1,)" + tail), 422, "an order has exactly one leg, not 0"},
      {order("9120001", R"("legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD","instrumentId":"1005"}],"orderType":"MARKET","quantity":1,)" + tail),
       422, "legs[0]: member `instrumentId` must be an integer"},
      {order("9120001", leg + R"(,"orderType":"MARKET","quantity":1,"orderSide":"BUY","requestId":"r1","timeInForce":"DAY")"), 422,
       "requestId must have the form gwt-uid-NNNN-..."},
      {order("nope", leg + R"(,"orderType":"MARKET","quantity":1,)" + tail), 400, "No account nope"},
      {order("9120001", leg + R"(,"orderType":"LIMIT","quantity":1,)" + tail), 400, "A limit order needs a positive limitPrice"},
      {order("9120001", leg + R"(,"orderType":"MARKET","quantity":0.0,)" + tail), 400, "Quantity must be a non-zero number"},
      {order("9120002", leg + R"(,"orderType":"MARKET","quantity":1,)" + tail), 422,
       "No route given and no default STOCK route for the account"},
  };
  for (const auto& c : cases) {
    Handled h = b.send("POST", "/api/orders/single", c.body);
    EXPECT_EQ(h.answer.status, c.status) << c.body;
    EXPECT_EQ(json::parse(h.answer.body).at("description"), json::value(c.description)) << c.body;
    EXPECT_TRUE(h.pushes.empty()) << c.body;
  }
  // The pre-check binds the same body.
  EXPECT_EQ(b.send("POST", "/api/prospectiveMetrics/orders/single", "[]").answer.status, 422);
}

TEST(Platform, ShortLocateOfferArrivesLaterAndCanBeAccepted) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  Handled issue = b.send("POST", "/api/shortlocate/issue?accountId=9120001&symbol=TSLA&quantity=100");
  ASSERT_EQ(issue.answer.status, 200);
  ASSERT_EQ(issue.pushes.size(), 2u);
  EXPECT_EQ(envelope(issue.pushes[0].frame).at_pointer("/body/0/state"), json::value("PRICE_INQUIRED"));
  EXPECT_GT(issue.pushes[1].delay.count(), 0);
  EXPECT_EQ(envelope(issue.pushes[1].frame).at_pointer("/body/0/state"), json::value("LOCATE_OFFER_RECEIVED"));
  std::string id = std::to_string(json::parse(issue.answer.body).at("orderId").as_int64());

  Handled accept = b.send("POST", "/api/shortlocate/accept?accountId=9120001&shortLocateOrderId=" + id);
  EXPECT_EQ(accept.answer.status, 200);
  EXPECT_EQ(envelope(accept.pushes[0].frame).at_pointer("/body/0/state"), json::value("LOCATE_FILLED"));
  EXPECT_EQ(b.send("POST", "/api/shortlocate/decline?accountId=9120001&locateId=" + id).answer.status, 400);
  EXPECT_EQ(b.send("POST", "/api/shortlocate/issue?accountId=9120001&symbol=TSLA&quantity=-1").answer.status, 400);
}

TEST(Platform, QuotesAndTradesOnlyForTheSymbolsASessionSubscribedTo) {
  Platform platform(scenario(), 1);
  Browser a(platform);
  a.log_in();
  Browser b(platform);
  b.log_in();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform.tick().empty());  // nobody subscribed yet

  Handled sub = a.send("PUT", "/api/marketdata", R"({"symbolsToAdd":["MSFT","ZZZZ"],"symbolsToRemove":[]})");
  ASSERT_EQ(sub.answer.status, 200);
  ASSERT_EQ(types_of(sub.pushes), std::vector<std::string>{"QUOTE"});
  EXPECT_EQ(sub.pushes[0].session, a.session());
  EXPECT_EQ(envelope(sub.pushes[0].frame).at_pointer("/body/1/bid"), json::value(100.0));  // unknown: 100.00

  std::vector<std::string> kinds;
  for (int i = 0; i < 5; ++i) {
    for (const auto& push : platform.tick()) {
      EXPECT_EQ(push.session, a.session());
      const json::value pushed = envelope(push.frame);
      for (const auto& entry : pushed.at("body").as_array()) {
        EXPECT_TRUE(entry.at("symbol") == json::value("MSFT") || entry.at("symbol") == json::value("ZZZZ"));
      }
      kinds.emplace_back(envelope(push.frame).at("type").as_string());
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"QUOTE", "QUOTE", "QUOTE", "QUOTE", "QUOTE", "TRADE"}));
  EXPECT_EQ(types_of(platform.initial_frames(a.session())).back(), "QUOTE");
  EXPECT_EQ(types_of(platform.initial_frames(b.session())).back(), "SHORT_LOCATE_DESTINATIONS");

  a.send("PUT", "/api/marketdata", R"({"symbolsToAdd":[],"symbolsToRemove":["MSFT","ZZZZ"]})");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(platform.tick().empty());
}

TEST(Platform, OrderHistoryPushesTheOrdersCreatedInTheWindow) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  struct Case {
    std::string window;
    std::vector<std::int64_t> order_ids;
  };
  const Case cases[] = {
      // New York's 2026-03-02, up to that evening: the four orders of that day.
      {"from=1772427600000&to=1772481600000", {7730001, 7730002, 7730003, 7730004}},
      // 2026-02-27: the one history order.
      {"from=1772168400000&to=1772265599000", {7720118}},
      // A window that starts after it ends.
      {"from=1772514000000&to=1772465400000", {}},
  };
  for (const auto& c : cases) {
    Handled h = b.send("POST", "/api/orders/historyToOrders?" + c.window);
    ASSERT_EQ(h.answer.status, 200);
    ASSERT_EQ(types_of(h.pushes), std::vector<std::string>{"ORDERS"}) << c.window;
    EXPECT_EQ(h.pushes[0].session, b.session());
    std::vector<std::int64_t> ids;
    const json::value pushed = envelope(h.pushes[0].frame);
    for (const auto& o : pushed.at("body").as_array()) ids.push_back(o.at("orderId").as_int64());
    EXPECT_EQ(ids, c.order_ids) << c.window;
  }
  EXPECT_EQ(b.send("POST", "/api/orders/historyToOrders?from=x&to=1").answer.status, 400);
}

TEST(Platform, LookupsAndUnknownRoutes) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  auto suggests = json::parse(b.send("GET", "/api/suggest?text=ne").answer.body).at("suggests").as_array();
  ASSERT_EQ(suggests.size(), 1u);  // NSRGY by its description "Nestlé"
  EXPECT_EQ(suggests[0].at("name"), json::value("NSRGY"));
  EXPECT_EQ(b.send("GET", "/api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true").answer.status, 200);
  EXPECT_EQ(b.send("GET", "/api/instruments/info?symbol=ZZZZ").answer.status, 404);
  EXPECT_EQ(b.send("GET", "/api/nothing").answer.status, 404);
  EXPECT_EQ(b.send("GET", "/api/orders/single").answer.status, 405);
}

}  // namespace
}  // namespace dxtrade_sim

namespace dxtrade_sim {
namespace {

// A buy stop rests until the scripted ask reaches it, then fills at the ask; its stop loss
// becomes the position's and closes it when the bid falls to it. A stop without its price
// and a trailing type are refused.
TEST(Platform, StopsTriggerOnTheQuoteScriptAndProtectionsCloseThePosition) {
  Platform platform(scenario(R"({"quotes": [{"symbol": "AMD", "bid": 152.3, "ask": 152.33,
      "path": [[152.3, 152.33], [153.0, 153.03], [150.2, 150.23]]}]})"), 1);
  Browser b(platform);
  b.log_in();
  const std::string head =
      R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}],"orderSide":"BUY",)";
  EXPECT_EQ(b.send("POST", "/api/orders/single", head + R"("orderType":"STOP","quantity":5,"requestId":"gwt-uid-1-x","timeInForce":"DAY"})").answer.status, 400);
  EXPECT_EQ(b.send("POST", "/api/orders/single", head + R"("orderType":"TRAILING_STOP","quantity":5,"requestId":"gwt-uid-1-x","stopPrice":153.0,"timeInForce":"DAY"})").answer.status, 400);
  Handled stop = b.send("POST", "/api/orders/single",
                        head + R"("orderType":"STOP","quantity":5,"requestId":"gwt-uid-1-x","stopLoss":{"fixedPrice":150.5,"orderType":"STOP","priceFixed":true,"quantityForProtection":5,"removed":false},"stopPrice":153.0,"timeInForce":"DAY"})");
  ASSERT_EQ(stop.answer.status, 200) << stop.answer.body;
  const auto amd_position = [&](const std::vector<PushOut>& pushes) -> std::optional<json::value> {
    for (const auto& p : pushes) {
      json::value e = envelope(p.frame);
      if (e.at("type") != json::value("POSITIONS")) continue;
      for (const auto& position : e.at("body").as_array()) {
        if (position.as_object().contains("symbol") && position.at("symbol") == json::value("AMD")) return position;
      }
      return json::value(nullptr);
    }
    return std::nullopt;
  };
  EXPECT_EQ(amd_position(platform.tick()), std::nullopt);  // 152.33: resting
  auto opened = amd_position(platform.tick());               // 153.03 reaches the stop
  ASSERT_TRUE(opened && opened->is_object());
  EXPECT_EQ(opened->at("quantity").to_number<double>(), 5.0);
  EXPECT_EQ(opened->at_pointer("/stopLoss/fixedPrice").to_number<double>(), 150.5);
  auto closed = amd_position(platform.tick());  // bid 150.2: the stop loss closes it
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->is_null());
}

// The path waits for the order it is meant for, however long the session listens first, and
// orders are worked on ticks nobody watches: the client that placed the stop may be gone.
TEST(Platform, APathStartsWithItsFirstOrderAndUnwatchedTicksStillWorkIt) {
  Platform platform(scenario(R"({"quotes": [{"symbol": "AMD", "bid": 152.3, "ask": 152.33,
      "path": [[153.0, 153.03], [150.2, 150.23]]}, {"symbol": "AAPL", "bid": 181.24, "ask": 181.26}]})"), 1);
  Browser b(platform);
  b.log_in();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(platform.tick(false).empty());
    platform.tick();
  }
  Handled quoted = b.send("PUT", "/api/marketdata", R"({"symbolsToAdd":["AMD"],"symbolsToRemove":[]})");
  EXPECT_EQ(envelope(quoted.pushes.at(0).frame).at_pointer("/body/0/ask"), json::value(152.33));

  Handled stop = b.send("POST", "/api/orders/single",
                        R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}],"orderSide":"BUY","orderType":"STOP","quantity":5,"requestId":"gwt-uid-1-x","stopPrice":153.0,"timeInForce":"DAY"})");
  ASSERT_EQ(stop.answer.status, 200) << stop.answer.body;
  std::vector<std::string> kinds;
  for (const auto& push : platform.tick(false)) kinds.emplace_back(envelope(push.frame).at("type").as_string());
  EXPECT_EQ(kinds, (std::vector<std::string>{"ORDERS", "POSITIONS"}));  // filled at 153.03, no QUOTE
}

// A clock the test moves by hand.
struct ManualClock {
  SteadyClock::time_point now{};
  std::function<SteadyClock::time_point()> fn() {
    return [this] { return now; };
  }
  void advance(int ms) { now += std::chrono::milliseconds(ms); }
};

// The ACCOUNT_METRICS figures of `pushes` for `account`, if pushed.
std::optional<json::object> metrics_in(const std::vector<PushOut>& pushes, std::int64_t account) {
  for (const auto& p : pushes) {
    json::value e = envelope(p.frame);
    if (e.at("type") == json::value("ACCOUNT_METRICS") && e.at("accountId") == json::value(account)) {
      return e.at_pointer("/body/allMetrics").as_object();
    }
  }
  return std::nullopt;
}

const std::string kAmdOrder =
    R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}],)";

TEST(Platform, TheDayPnlFollowsTheFillsAndTheQuotesWithinItsPushBound) {
  ManualClock clock;
  // Only AMD is priced, so the scenario's other positions stay where its figures put them.
  Platform platform(scenario(R"({"movingPnl": true, "quotes": [{"symbol": "AMD", "bid": 152.3, "ask": 152.33,
      "path": [[153.0, 153.03], [151.0, 151.03]]}]})"), 1, clock.fn());
  Browser b(platform);
  b.log_in();
  EXPECT_FALSE(metrics_in(platform.step().pushes, 9120001));  // nothing moved yet

  const auto market = [&](const char* side, int quantity) {
    return b.send("POST", "/api/orders/single",
                  kAmdOrder + R"("orderSide":")" + side + R"(","orderType":"MARKET","quantity":)" +
                      std::to_string(quantity) + R"(,"requestId":"gwt-uid-1-x","timeInForce":"DAY"})");
  };
  ASSERT_EQ(market("BUY", 10).answer.status, 200);  // at 152.33, marked at 152.32
  struct Step {
    int after_ms;
    bool quote_step;
    const char* sell;  // a market sell of 10 first, if set
    std::optional<double> open, closed, net, equity;  // absent: nothing pushed
  };
  const Step steps[] = {
      {0, false, nullptr, 495.25, 212.4, 707.65, 104812.27},
      {100, true, nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // 153.02: within the bound
      {150, false, nullptr, 502.25, 212.4, 714.65, 104819.27},
      {250, false, "SELL", 495.35, 219.1, 714.45, 104819.07},  // sold at the 153.00 bid
      {250, true, nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // flat: quotes move nothing
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.after_ms);
    clock.advance(s.after_ms);
    if (s.quote_step) platform.tick(false);
    if (s.sell != nullptr) {
      ASSERT_EQ(market(s.sell, -10).answer.status, 200);
    }
    auto m = metrics_in(platform.step().pushes, 9120001);
    ASSERT_EQ(m.has_value(), s.open.has_value());
    if (!m) continue;
    EXPECT_DOUBLE_EQ(m->at("dayOpenPl").to_number<double>(), *s.open);
    EXPECT_DOUBLE_EQ(m->at("openPl").to_number<double>(), *s.open);
    EXPECT_DOUBLE_EQ(m->at("dayClosedPl").to_number<double>(), *s.closed);
    EXPECT_DOUBLE_EQ(m->at("dayNetPl").to_number<double>(), *s.net);
    EXPECT_DOUBLE_EQ(m->at("equity").to_number<double>(), *s.equity);
    EXPECT_DOUBLE_EQ(m->at("availableFunds").to_number<double>(), 78421.15);  // the others as they were
  }
  // A new push connection starts with the figures as they stand.
  EXPECT_DOUBLE_EQ(metrics_in([&] {
                     std::vector<PushOut> out;
                     for (auto& f : platform.initial_frames(b.session())) out.push_back({"", f, {}});
                     return out;
                   }(), 9120001)->at("dayNetPl").to_number<double>(), 714.45);
}

TEST(Platform, ThePnlTimelineSetsItsFiguresAtTheirTimes) {
  ManualClock clock;
  Platform platform(scenario(R"({"pnlTimeline": [
      {"at": 2.0, "dayNetPl": -1200, "dayClosedPl": -1000},
      {"at": 0.5, "from": "start", "account": "9120002", "dayNetPl": -5}]})"), 1, clock.fn());
  EXPECT_TRUE(platform.timed());
  clock.advance(500);
  EXPECT_TRUE(platform.step().pushes.empty());  // set, but nobody is on that account

  clock.advance(5000);
  Browser b(platform);
  b.log_in();
  EXPECT_TRUE(platform.step().pushes.empty()) << "counted from the login, not from the start";
  // A switch shows the account's figures as they stand.
  auto second = metrics_in(b.send("POST", "/api/accounts/switch?accountId=9120002").pushes, 9120002);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->at("dayNetPl"), json::value(-5));
  b.send("POST", "/api/accounts/switch?accountId=9120001");

  clock.advance(1999);
  EXPECT_TRUE(platform.step().pushes.empty());
  clock.advance(1);
  Timed due = platform.step();
  ASSERT_EQ(due.pushes.size(), 1u);
  EXPECT_EQ(due.pushes[0].session, b.session());
  auto first = metrics_in(due.pushes, 9120001);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("dayNetPl"), json::value(-1200));
  EXPECT_EQ(first->at("dayClosedPl"), json::value(-1000));
  EXPECT_DOUBLE_EQ(first->at("dayOpenPl").to_number<double>(), 495.35);  // not given: kept
  clock.advance(1000);
  EXPECT_TRUE(platform.step().pushes.empty());  // each point once
}

TEST(Platform, ScriptedFaultsComeDueOnTheirClock) {
  ManualClock clock;
  Platform platform(scenario(R"({"faults": [
      {"at": 0, "from": "start", "kind": "refuseLogin", "reason": "accountGone", "times": 1},
      {"at": 2, "kind": "expireSession"},
      {"at": 3, "kind": "silencePush"},
      {"at": 3, "kind": "refuseLogin"}]})"), 1, clock.fn());
  Timed first = platform.step();
  EXPECT_EQ(first.fired, std::vector<std::string>{"refuseLogin"});

  Browser refused(platform);
  refused.send("GET", "/");
  Handled gone = refused.send("POST", "/api/auth/login", R"({"password":"demo-password","username":"demo"})");
  EXPECT_EQ(json::parse(gone.answer.body).at("loginInfoTO"),
            json::parse(R"({"successful":false,"errorCode":"USER_NOT_FOUND","message":"User not found","passwordExpired":false})"));

  Browser b(platform);
  b.log_in();  // the refusal was for one login only
  const std::string session = b.session();
  clock.advance(1999);
  EXPECT_TRUE(platform.step().fired.empty());
  clock.advance(1);
  Timed expired = platform.step();
  EXPECT_EQ(expired.fired, std::vector<std::string>{"expireSession"});
  ASSERT_EQ(expired.faults.size(), 1u);
  EXPECT_EQ(expired.faults[0].session, session);
  EXPECT_EQ(expired.faults[0].kind, FaultKind::close_push);
  EXPECT_EQ(b.send("GET", "/api/userSettings").answer.status, 401);
  b.log_in();  // until a new login
  EXPECT_EQ(b.send("GET", "/api/userSettings").answer.status, 200);

  clock.advance(1000);
  Timed later = platform.step();
  EXPECT_EQ(later.fired, (std::vector<std::string>{"silencePush", "refuseLogin"}));
  ASSERT_EQ(later.faults.size(), 1u);
  EXPECT_EQ(later.faults[0].session, "");  // every connection
  EXPECT_EQ(later.faults[0].kind, FaultKind::silence_push);
  Browser again(platform);
  again.send("GET", "/");
  Handled wrong = again.send("POST", "/api/auth/login", R"({"password":"demo-password","username":"demo"})");
  EXPECT_EQ(json::parse(wrong.answer.body).at_pointer("/loginInfoTO/errorCode"), json::value("INVALID_CREDENTIALS"));
}

TEST(Platform, ASwallowedCancelIsAnsweredButLeavesTheOrderWorkingUnpushed) {
  Platform platform(scenario(), 1);
  Browser b(platform);
  b.log_in();
  const std::string cancel = "/api/orders/cancel?accountId=9120001&orderChainId=7730001";
  Handled swallowed = b.send("DELETE", cancel, "", CancelMode::swallow);
  Handled taken = b.send("DELETE", cancel);
  EXPECT_EQ(swallowed.answer.status, 200);
  EXPECT_EQ(swallowed.answer.body, taken.answer.body);  // answered as a cancel that is carried out
  EXPECT_TRUE(swallowed.pushes.empty());
  ASSERT_EQ(types_of(taken.pushes), std::vector<std::string>{"ORDERS"});  // still working until then
  EXPECT_EQ(b.send("DELETE", cancel, "", CancelMode::swallow).answer.status, 400);  // final now

  // A rule's session expiry ends only the requester's session.
  Browser other(platform);
  other.log_in();
  auto faults = platform.fault_session(FaultKind::expire_session, b.session());
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].kind, FaultKind::close_push);
  EXPECT_EQ(b.send("GET", "/api/userSettings").answer.status, 401);
  EXPECT_EQ(other.send("GET", "/api/userSettings").answer.status, 200);
}

}  // namespace
}  // namespace dxtrade_sim
