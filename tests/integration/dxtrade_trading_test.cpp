// The DXtrade handle's order side driven through the core library against dxtrade-sim: what
// each operation puts on the wire (method, address, header order, body bytes), what it
// returns, what it writes to standard error, and the pushed events that follow; then
// refusals, a dropped connection and the order-history request that fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsSupersetOf;
using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::LoggedRequest;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;

// The same id is checked in two places: the X-Atmosphere-tracking-id header of every request given
// to expect_auth_headers, and the tail of the request id in an order's body.
constexpr const char* kTrackingId = "5e0f3c2a-7b1d-4c9e-8f6a-2d4b1e7c9a30";
constexpr const char* kCsrf = "csrf-77";

// Fixed token and tracking id, no quote ticks: prices stay at the scenario's quotes.
std::string scenario(const std::string& rules = "[]") {
  // `rules` is pasted in as raw JSON, so it must be a complete array. The default "[]" leaves the
  // simulator to its normal answers.
  return std::string(R"({"csrf": {"token": ")") + kCsrf + R"("}, "push": {"trackingId": ")" + kTrackingId +
         R"(", "quoteIntervalMs": 0}, "rules": )" + rules + "}";
}

// The 16 headers of every request after login, as the platform receives them.
void expect_auth_headers(const LoggedRequest& r, const std::string& base, bool content_length) {
  // Compared as a whole vector, so a missing, extra or reordered header fails, not only a wrong
  // value.
  std::vector<std::string> names = {
      "Host", "User-Agent", "Content-Type", "Accept", "Accept-Language", "Accept-Encoding",
      "X-Requested-With", "X-CSRF-Token", "X-Atmosphere-tracking-id", "Sec-CH-UA",
      "Sec-CH-UA-Mobile", "Sec-CH-UA-Platform", "Sec-Fetch-Dest", "Sec-Fetch-Mode",
      "Sec-Fetch-Site", "Origin", "Referer", "Cookie"};
  // Content-Length comes last, after Cookie. Callers expect it on POSTs, even one with an empty
  // body, and not on the cancel's DELETE.
  if (content_length) names.push_back("Content-Length");
  EXPECT_EQ(r.header_names(), names) << r.target;
  EXPECT_EQ(r.header("User-Agent"), vellix_test::wire::kUserAgent);
  EXPECT_EQ(r.header("Content-Type"), "application/json; charset=UTF-8");
  EXPECT_EQ(r.header("X-CSRF-Token"), kCsrf);
  EXPECT_EQ(r.header("X-Atmosphere-tracking-id"), kTrackingId);
  EXPECT_EQ(r.header("Origin"), base);
  EXPECT_EQ(r.header("Referer"), base + "/");
  std::vector<std::string> cookie_names;
  // A request without a Cookie header is read as an empty string, so the name check below reports
  // it instead of an empty optional being dereferenced.
  for (const auto& pair : vellix_test::cookie_pairs(r.header("Cookie").value_or(""))) {
    // Only the part before '=' is kept, because the session id's value differs from run to run.
    cookie_names.push_back(pair.substr(0, pair.find('=')));
  }
  // The reports test expects only the last three names on the upgrade and on the account switch,
  // so DXT_ACCOUNT is a cookie that joins after the switch.
  EXPECT_EQ(cookie_names, (std::vector<std::string>{"DXT_ACCOUNT", "DXT_LB", "DXT_LOGIN", "JSESSIONID"}));
}

// Returns a pointer into the event's own vector, or null when the chain is not listed. It is valid
// only while that event lives, so callers keep the awaited event in a variable. Chain ids are
// strings here although the platform's JSON answers carry them as numbers.
const vellix_core::types::Order* find_order(const event::Orders& orders, const std::string& chain) {
  for (const auto& o : orders.orders) {
    if (o.orderChainId == chain) return &o;
  }
  return nullptr;
}

// False for an empty list as well, so a negated check alone cannot tell a closed position from a
// snapshot that holds nothing.
bool holds_symbol(const event::Positions& positions, const std::string& symbol) {
  for (const auto& p : positions.positions) {
    if (p.symbol == symbol) return true;
  }
  return false;
}

// The steps share one session and build on each other: the simulator numbers orders in sequence,
// so the limit order is 7740001, the sale 7740002 and the close 7740003. Inserting or reordering
// an order shifts the ids expected further down.
TEST(DxtradeTrading, PlaceCancelAndCloseOnTheWireAndTheEventsThatFollow) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(scenario());
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  auto session = run.connect_library(base);
  ASSERT_TRUE(session) << session.error().display();
  // The streamer is moved out of the session and must not be used through it again. The session
  // itself has to stay in scope, since `handle` below refers to what it holds.
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();
  broker::BrokerHandle& handle = *session->handle;

  // A limit order: pre-check, then the order, both with one body and one header list.
  testing::internal::CaptureStderr();
  // The two optional arguments show up in the body checked below: no position effect goes out as
  // "OPENING", and the instrument id "1005" becomes the number 1005.
  auto placed = handle.place_order("AMD", "BUY", 5, "LIMIT", 140.0, "GTC", std::nullopt, "1005");
  // The capture is ended before the assertion on the result, because a failing ASSERT leaves the
  // test at once and would leave standard error captured.
  const std::string order_err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(placed) << placed.error().display();

  const auto checks = sim->requests("POST", "/api/prospectiveMetrics/orders/single");
  const auto orders = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(checks.size(), 1u);
  ASSERT_EQ(orders.size(), 1u);
  const std::string body = orders[0].body;
  std::smatch id;
  // Group 1 is the whole request id, group 2 what follows the four-digit number (1000 to 9999).
  // The id changes with each run, so it is read from the body and put into the expected texts
  // below.
  ASSERT_TRUE(std::regex_search(body, id, std::regex(R"re("requestId":"(gwt-uid-[1-9][0-9]{3}-([^"]*))")re"))) << body;
  EXPECT_EQ(id[2].str(), kTrackingId);
  const std::string request_id = id[1].str();
  // An exact byte comparison: the keys are in alphabetical order, the price keeps its fraction
  // (140.0) and the whole quantity is written without one (5).
  EXPECT_EQ(body, R"({"accountId":"9120001","directExchange":false,"legs":[{"instrumentId":1005,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"}],"limitPrice":140.0,"orderSide":"BUY","orderType":"LIMIT","quantity":5,"requestId":")" +
                      request_id + R"(","route":"SMART","timeInForce":"GTC"})");
  EXPECT_EQ(checks[0].body, body);
  EXPECT_EQ(checks[0].headers, orders[0].headers);
  EXPECT_EQ(orders[0].target, "/api/orders/single");
  expect_auth_headers(orders[0], base, true);
  EXPECT_EQ(*placed, R"({"orderId":7740001,"orderChainId":7740001,"requestId":")" + request_id + "\"}");
  // The pre-check figures follow from the order: 5 at 140.0 is a notional of 700.0, of which 175.0
  // is 25% and 140.0 is 20%. The order of the lines also shows that the pre-check was answered
  // before the order was posted.
  EXPECT_EQ(order_err, "[order] payload: " + body + "\n[order] POST " + base +
                           "/api/prospectiveMetrics/orders/single (pre-check)\n"
                           "[order] pre-check response: {\"initialMargin\":175.0,\"maintenanceMargin\":140.0,\"commission\":0.0,\"notional\":700.0}\n"
                           "[order] POST " + base + "/api/orders/single (order)\n");

  auto working = await_event<event::Orders>(stream->events, [](const event::Orders& e) {
    return find_order(e, "7740001") != nullptr;
  });
  ASSERT_TRUE(working);
  EXPECT_EQ(working->account_id, "9120001");
  const auto* order = find_order(*working, "7740001");
  EXPECT_EQ(order->status, "WORKING");
  // The request id sent in the body comes back as the client order id, which ties the pushed order
  // to the call that placed it.
  EXPECT_EQ(order->clientOrderId, request_id);
  EXPECT_EQ(order->limitPrice, 140.0);
  EXPECT_EQ(order->side, "BUY");

  // Cancel: a DELETE without body; nothing on standard error.
  testing::internal::CaptureStderr();
  auto cancelled = handle.cancel_order("9120001", "7740001");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(cancelled) << cancelled.error().display();
  EXPECT_EQ(*cancelled, R"({"orderChainId":7740001,"status":"CANCELED"})");
  const auto cancels = sim->requests("DELETE", "/api/orders/cancel");
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].target, "/api/orders/cancel?accountId=9120001&orderChainId=7740001");
  EXPECT_EQ(cancels[0].body, "");
  expect_auth_headers(cancels[0], base, false);
  // A cancelled order stays in the list with a new status, so the wait is for CANCELED and not for
  // the order to vanish. The null check covers events that do not list the order.
  auto gone = await_event<event::Orders>(stream->events, [](const event::Orders& e) {
    const auto* o = find_order(e, "7740001");
    return o != nullptr && o->status == "CANCELED";
  });
  EXPECT_TRUE(gone);

  // A paper market sale fills at the simulated bid and closes the AAPL position.
  testing::internal::CaptureStderr();
  // A price is passed with a market order on purpose: the check on the body below shows that it is
  // left out rather than sent as limitPrice.
  auto sold = handle.place_order("AAPL", "SELL", 100, "MARKET", 181.0, "DAY", "CLOSING", std::nullopt);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sold) << sold.error().display();
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").back().body.find("limitPrice"), std::string::npos);
  // The wait asks only that the order be listed, so the event it returns must already show the
  // fill. The sale of 100 is reported with a negative quantity, -100.
  auto filled = await_event<event::Orders>(stream->events, [](const event::Orders& e) {
    return find_order(e, "7740002") != nullptr;
  });
  ASSERT_TRUE(filled);
  EXPECT_EQ(find_order(*filled, "7740002")->status, "COMPLETED");
  EXPECT_EQ(find_order(*filled, "7740002")->averagePrice, 181.24);
  EXPECT_EQ(find_order(*filled, "7740002")->quantity, -100.0);
  // MSFT must still be there, otherwise an empty position list would pass as the closed AAPL
  // position.
  EXPECT_TRUE(await_event<event::Positions>(stream->events, [](const event::Positions& e) {
    return !holds_symbol(e, "AAPL") && holds_symbol(e, "MSFT");
  }));

  // Closing a position: the key with the account, and a request id made of two UUIDs.
  testing::internal::CaptureStderr();
  // The call names no account, yet the body must carry 9120001: the handle supplies the current
  // account itself.
  auto closed = handle.close_position("P-9120001-1002", "MSFT");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(closed) << closed.error().display();
  EXPECT_EQ(*closed, R"({"orderId":7740003})");
  const auto closes = sim->requests("POST", "/api/positions/close");
  ASSERT_EQ(closes.size(), 1u);
  // The pattern has to match the entire body. It fixes only the shape of the generated id: 4 as
  // the UUID's version digit and 8, 9, a or b as its variant digit.
  EXPECT_TRUE(std::regex_match(
      closes[0].body,
      std::regex(R"(\{"positionKey":\{"accountId":"9120001","positionCode":"P-9120001-1002","symbol":"MSFT"\},"requestId":"gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\})")))
      << closes[0].body;
  expect_auth_headers(closes[0], base, true);
  auto closing = await_event<event::Orders>(stream->events, [](const event::Orders& e) {
    return find_order(e, "7740003") != nullptr;
  });
  ASSERT_TRUE(closing);
  // The close goes out as a sale of the full holding: the scenario's 40 MSFT give a quantity of
  // -40.
  EXPECT_EQ(find_order(*closing, "7740003")->quantity, -40.0);
  EXPECT_EQ(find_order(*closing, "7740003")->averagePrice, 405.1);
  EXPECT_TRUE(await_event<event::Positions>(stream->events, [](const event::Positions& e) {
    return !holds_symbol(e, "MSFT");
  }));

  // Every order went out exactly once.
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 2u);
}

// The screen's session: the order is the first and only request, and the log says no more
// than what went out.
TEST(DxtradeTrading, ASessionWithoutPreCheckSendsTheOrderAlone) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(scenario());
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  auto session = run.connect_library(base, {}, {}, vellix_core::dxtrade::PreCheck::none);
  ASSERT_TRUE(session) << session.error().display();
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream) << stream.error().display();

  testing::internal::CaptureStderr();
  auto placed = session->handle->place_order("AMD", "BUY", 5, "LIMIT", 140.0, "GTC", std::nullopt, "1005");
  const std::string order_err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(placed) << placed.error().display();

  EXPECT_TRUE(sim->requests("POST", "/api/prospectiveMetrics/orders/single").empty());
  const auto orders = sim->requests("POST", "/api/orders/single");
  ASSERT_EQ(orders.size(), 1u);
  expect_auth_headers(orders[0], base, true);
  EXPECT_THAT(*placed, testing::StartsWith(R"({"orderId":7740001,)"));
  EXPECT_EQ(order_err, "[order] payload: " + orders[0].body + "\n[order] POST " + base +
                           "/api/orders/single (order)\n");
}

TEST(DxtradeTrading, RefusalsDroppedConnectionsAndTheFailedHistoryRequest) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  SimRun run;
  auto sim = run.start_sim(scenario(R"([
      {"method": "POST", "path": "/api/prospectiveMetrics/orders/single", "times": 1, "status": 422,
       "contentType": "application/json", "body": "{\"errorCode\":\"MARGIN\"}"},
      {"method": "POST", "path": "/api/orders/single", "skip": 1, "times": 1, "closeConnection": true},
      {"method": "POST", "path": "/api/orders/historyToOrders", "times": 1, "status": 503,
       "contentType": "text/plain", "body": "down for maintenance"}
    ])"));
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  auto session = run.connect_library(base);
  ASSERT_TRUE(session) << session.error().display();
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);
  broker::BrokerHandle& handle = *session->handle;

  // A refused pre-check never stops the order.
  testing::internal::CaptureStderr();
  auto first = handle.place_order("AMD", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
  const std::string first_err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_THAT(first_err, testing::HasSubstr("\n[order] pre-check failed (continuing): HTTP status 422 Unprocessable Entity for URL " +
                                            base + "/api/prospectiveMetrics/orders/single\n[order] POST " + base +
                                            "/api/orders/single (order)\n"));

  // A connection dropped before the answer: an error, and the order is not sent again.
  testing::internal::CaptureStderr();
  auto dropped = handle.place_order("AMD", "BUY", 2, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind(), vellix_core::ErrorKind::Http);
  EXPECT_FALSE(dropped.error().text().empty());
  EXPECT_EQ(dropped.error().text().find("HTTP "), std::string::npos) << dropped.error().text();
  EXPECT_EQ(dropped.error().cause(), vellix_core::Error::Cause::disconnected);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 2u);

  // A quantity that is not a number is refused by the ticket check: nothing more is sent.
  testing::internal::CaptureStderr();
  auto shapeless = handle.place_order("AMD", "BUY", std::nan(""), "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(shapeless);
  EXPECT_EQ(shapeless.error().cause(), vellix_core::Error::Cause::invalid_input);
  EXPECT_EQ(sim->requests("POST", "/api/orders/single").size(), 2u);

  // Query values are encoded whole: the platform reads back exactly the account id given.
  auto cancel = handle.cancel_order("A&B=C d \xC3\xA9", "1");
  ASSERT_FALSE(cancel);
  EXPECT_EQ(cancel.error().display(),
            "HTTP error: HTTP 400 from " + base +
                "/api/orders/cancel?accountId=A%26B%3DC%20d%20%C3%A9&orderChainId=1: "
                "{\"errorCode\":\"ACCOUNT_NOT_FOUND\",\"description\":\"No account A&B=C d \xC3\xA9\"}");
  auto close = handle.close_position("P-none", "ZZZZ");
  ASSERT_FALSE(close);
  EXPECT_EQ(close.error().display(), "HTTP error: HTTP 400 from " + base +
                                         "/api/positions/close: {\"errorCode\":\"POSITION_NOT_FOUND\",\"description\":\"No position P-none\"}");

  // The history request reports its failure; the next one brings the orders on the push channel.
  auto refused = handle.request_order_history(1, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "HTTP error: HTTP 503 from " + base + "/api/orders/historyToOrders?from=1&to=2: down for maintenance");
  broker::BrokerEvent ev;
  while (stream->events.try_recv(ev) == vellix_core::RecvStatus::Ok) {
  }
  ASSERT_TRUE(handle.request_order_history(0, 4102444800000));
  auto history = await_event<event::Orders>(stream->events, [](const event::Orders& e) {
    // The history order, the scenario's four and the one filled here (the dropped one was
    // never taken in).
    return e.orders.size() == 6u;
  });
  ASSERT_TRUE(history);
  EXPECT_EQ(history->orders.front().orderId, "7720118");
  const auto posts = sim->requests("POST", "/api/orders/historyToOrders");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].target, "/api/orders/historyToOrders?from=0&to=4102444800000");
  EXPECT_EQ(posts[1].body, "");
  expect_auth_headers(posts[1], base, true);
}

// What a program reconnecting or telling the trader branches on, all of them "HTTP error: ..."
// on display: the session no longer accepted, an order refused, no platform at all.
TEST(DxtradeTrading, CausesTellAnEndedSessionFromARefusedOrderAndAnAbsentPlatform) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  using Cause = vellix_core::Error::Cause;
  using vellix_core::cause_name;
  SimRun run;
  auto sim = run.start_sim(scenario(R"([
      {"method": "POST", "path": "/api/orders/single", "times": 1, "status": 401, "body": "expired"},
      {"method": "POST", "path": "/api/orders/single", "skip": 1, "times": 1, "status": 422,
       "contentType": "application/json", "body": "{\"errorCode\":\"INSUFFICIENT_MARGIN\"}"},
      {"path": "/api/orders/cancel", "times": 1, "status": 403, "body": ""}
    ])"));
  ASSERT_TRUE(sim->running());
  auto session = run.connect_library(sim->base_url());
  ASSERT_TRUE(session) << session.error().display();
  broker::BrokerHandle& handle = *session->handle;
  const auto order = [&] {
    testing::internal::CaptureStderr();
    auto placed = handle.place_order("AMD", "BUY", 1, "MARKET", std::nullopt, "DAY", std::nullopt, std::nullopt);
    testing::internal::GetCapturedStderr();
    return placed;
  };
  auto expired = order();
  ASSERT_FALSE(expired);
  EXPECT_EQ(cause_name(expired.error().cause()), cause_name(Cause::session)) << expired.error().display();
  auto refused = order();
  ASSERT_FALSE(refused);
  EXPECT_EQ(cause_name(refused.error().cause()), cause_name(Cause::refused)) << refused.error().display();
  auto forbidden = handle.cancel_order("", "1");
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(cause_name(forbidden.error().cause()), cause_name(Cause::session)) << forbidden.error().display();

  auto refusing_login = run.start_sim(R"({"rules": [{"method": "POST", "path": "/api/auth/login", "status": 401}]})");
  ASSERT_TRUE(refusing_login->running());
  auto no_login = run.connect_library(refusing_login->base_url());
  ASSERT_FALSE(no_login);
  EXPECT_EQ(cause_name(no_login.error().cause()), cause_name(Cause::session)) << no_login.error().display();

  std::string gone;
  {
    auto brief = run.start_sim();
    ASSERT_TRUE(brief->running());
    gone = brief->base_url();
  }
  auto absent = run.connect_library(gone);
  ASSERT_FALSE(absent);
  EXPECT_EQ(cause_name(absent.error().cause()), cause_name(Cause::unreachable)) << absent.error().display();
}

}  // namespace
