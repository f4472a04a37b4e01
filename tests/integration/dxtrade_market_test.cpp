// The DXtrade handle's lookups, subscriptions and short locates driven through the core library
// against dxtrade-sim: addresses with their encoded query values, decoded answers, exact error
// texts, the debug lines, and the quotes and short-locate updates pushed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "integration/sim_fixture.hpp"

namespace {

using ::testing::HasSubstr;
using vellix_test::await_event;
using vellix_test::Keyring;
using vellix_test::SimRun;
namespace broker = vellix_core::broker;
namespace event = vellix_core::broker::event;
using vellix_core::types::ShortLocateStatus;
using vellix_core::types::SymbolSuggest;

// Renders each request as method, space and target, for example "GET /api/suggest?text=ne". The
// target keeps the query as it was sent, so comparing these strings also checks the
// percent-encoding.
std::vector<std::string> targets(const std::vector<vellix_test::LoggedRequest>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.target);
  return out;
}

// Walks one connected session through searches, instrument details and quote subscriptions. The
// order of the calls matters: the simulator's rules count requests per path, and the logged
// requests are compared by position.
TEST(DxtradeMarket, SearchInstrumentDetailsAndSubscriptions) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  // Set before connecting, because the checks below read the client's debug lines from standard
  // error.
  setenv("VELLIX_DEBUG", "1", 1);
  SimRun run;
  // The skip and times members pick which request a rule hits. The first two searches are answered
  // normally and the third gets HTML. The first two detail requests pass and later ones lose their
  // connection, including a repeat, as that rule has no times limit. Only the first instrument
  // subscription gets the 500, so the second one succeeds.
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 200}, "rules": [
      {"method": "GET", "path": "/api/suggest", "skip": 2, "times": 1, "status": 200,
       "contentType": "text/html", "body": "<html>busy</html>"},
      {"method": "GET", "path": "/api/instruments/info", "skip": 2, "closeConnection": true},
      {"method": "PUT", "path": "/api/instruments/subscribeInstrumentSymbols", "times": 1, "status": 500,
       "body": "boom"}
    ]})");
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  testing::internal::CaptureStderr();  // connecting writes debug lines too
  auto session = run.connect_library(base);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  // Only the streamer is moved out. The handle stays inside the session, so the session must live
  // as long as the reference taken below.
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);
  broker::BrokerHandle& handle = *session->handle;

  // Search: the hits in the answer's order; a text with "&", "=", spaces and non-ASCII arrives
  // as one value; an answer that is not JSON is an IO error.
  auto hits = handle.search_symbol("ne");
  ASSERT_TRUE(hits) << hits.error().display();
  // The bytes C3 A9 are the UTF-8 form of é. The space after them matters, since a hex escape in a
  // literal takes in every hex digit that follows.
  EXPECT_EQ(*hits, (std::vector<SymbolSuggest>{{"1006", "NSRGY", "Nestl\xC3\xA9 S.A. ADR", "STOCK"}}));
  // A search without hits is a success with an empty list, not an error.
  auto none = handle.search_symbol("AT&T =\xC3\xA9");
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_TRUE(none->empty());
  // The third search, so it meets the HTML rule.
  auto busy = handle.search_symbol("a");
  ASSERT_FALSE(busy);
  EXPECT_THAT(busy.error().display(), ::testing::StartsWith("IO error: Failed to read JSON: "));

  // Instrument details with the fixed time-zone members; 404 and a dropped connection.
  auto aapl = handle.get_instrument_info("AAPL");
  ASSERT_TRUE(aapl) << aapl.error().display();
  EXPECT_EQ(aapl->id, "1001");
  EXPECT_EQ(aapl->description, "Apple Inc.");
  EXPECT_EQ(aapl->precision, 2);
  EXPECT_EQ(aapl->tradingHours, "09:30-16:00 America/New_York");
  EXPECT_EQ(aapl->additionalFields->at("exchange"), "NASDAQ");
  auto unknown = handle.get_instrument_info("ZZ Z&");
  ASSERT_FALSE(unknown);
  // The address shows the symbol encoded, while the quoted body has it plain. This error includes
  // the answer's body, unlike the short-locate refusals in the next test.
  EXPECT_EQ(unknown.error().display(),
            "HTTP error: HTTP 404 from " + base +
                "/api/instruments/info?symbol=ZZ%20Z%26&timezoneOffset=-300&withExDividends=true: "
                "{\"errorCode\":\"INSTRUMENT_NOT_FOUND\",\"description\":\"Unknown symbol ZZ Z&\"}");
  auto dropped = handle.get_instrument_info("MSFT");
  ASSERT_FALSE(dropped);
  // Only the kind is compared; the wording for a dropped connection is left open here.
  EXPECT_EQ(dropped.error().kind(), vellix_core::ErrorKind::Http);

  EXPECT_EQ(targets(sim->requests("GET", "/api/suggest")),
            (std::vector<std::string>{"GET /api/suggest?text=ne", "GET /api/suggest?text=AT%26T%20%3D%C3%A9",
                                      "GET /api/suggest?text=a"}));
  // (A GET that a reused connection dropped may be tried once more on a new one.)
  auto infos = targets(sim->requests("GET", "/api/instruments/info"));
  // Cuts off the possible fourth entry from a repeated MSFT request. With fewer than three entries
  // it would pad with empty strings, and the comparison below would still fail.
  infos.resize(3);
  EXPECT_EQ(infos,
            (std::vector<std::string>{
                "GET /api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true",
                "GET /api/instruments/info?symbol=ZZ%20Z%26&timezoneOffset=-300&withExDividends=true",
                "GET /api/instruments/info?symbol=MSFT&timezoneOffset=-300&withExDividends=true"}));

  // Nothing is quoted before subscribing.
  broker::BrokerEvent ev;
  // Empties the queue without waiting, so events left over from connecting cannot be mistaken for
  // quotes.
  while (stream->events.try_recv(ev) == vellix_core::RecvStatus::Ok) {
  }
  // The predicate accepts any price update, so a single one fails the test. At a quote interval of
  // 200 ms, the 600 ms wait leaves room for about three ticks.
  EXPECT_FALSE(await_event<event::PriceUpdate>(stream->events, [](const auto&) { return true; },
                                               std::chrono::milliseconds(600)));

  // A refused instrument subscription does not stop the quote subscription.
  testing::internal::CaptureStderr();
  // The call reports success although its first PUT is answered with 500; that failure shows up
  // only in the debug lines.
  EXPECT_TRUE(handle.subscribe_quotes({"MSFT"}));
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_THAT(first, HasSubstr("[instruments] PUT " + base +
                               "/api/instruments/subscribeInstrumentSymbols body={\"instruments\":[\"MSFT\"]}\n"));
  EXPECT_THAT(first, HasSubstr("[instruments] subscribe failed: HTTP status 500 Internal Server Error for URL " +
                               base + "/api/instruments/subscribeInstrumentSymbols\n"));
  // The quote request still goes out after the refusal, with the new symbol under symbolsToAdd and
  // nothing to remove.
  EXPECT_THAT(first, HasSubstr("[quotes] PUT " + base +
                               "/api/marketdata body={\"symbolsToAdd\":[\"MSFT\"],\"symbolsToRemove\":[]}\n"));
  EXPECT_THAT(first, HasSubstr("[quotes] marketdata subscribe response: {}\n"));

  // Quotes and trades now stream, for MSFT only.
  std::vector<broker::BrokerEvent> seen;
  int msft = 0;
  // Returning true ends the wait, here on the eighth update. At one update per 200 ms that takes
  // about 1.6 seconds, well within the five allowed.
  await_event<event::PriceUpdate>(
      stream->events,
      [&](const event::PriceUpdate& p) {
        // Checked for every update seen, so a quote for a symbol that was not subscribed fails the
        // test.
        EXPECT_EQ(p.quote.symbol, "MSFT");
        return ++msft == 8;  // several ticks, a trade among them
      },
      std::chrono::seconds(5), &seen);
  // Tells a full count from a timeout: if the five seconds run out first, the counter is below 8.
  EXPECT_EQ(msft, 8);

  testing::internal::CaptureStderr();
  // An empty list is not short-circuited: both requests are sent with empty arrays. The rule's
  // single 500 is used up, so the instrument subscription is now answered normally.
  EXPECT_TRUE(handle.subscribe_quotes({}));
  const std::string empty = testing::internal::GetCapturedStderr();
  EXPECT_THAT(empty, HasSubstr("[instruments] subscribe response: {\"subscribed\":0}\n"));
  EXPECT_THAT(empty, HasSubstr("body={\"symbolsToAdd\":[],\"symbolsToRemove\":[]}\n"));

  const auto puts = sim->requests("PUT");
  // Two subscribe calls with two PUTs each make four, so the refused one was not sent again.
  // ASSERT guards the indexing that follows.
  ASSERT_EQ(puts.size(), 4u);
  EXPECT_EQ(puts[0].path(), "/api/instruments/subscribeInstrumentSymbols");
  EXPECT_EQ(puts[1].path(), "/api/marketdata");
  EXPECT_EQ(puts[1].body, R"({"symbolsToAdd":["MSFT"],"symbolsToRemove":[]})");
  EXPECT_EQ(puts[2].body, R"({"instruments":[]})");
}

// Takes one locate to accepted and another to declined, then provokes refusals. Each call returns
// only whether its request was taken; the locate's status arrives separately as events on the
// stream.
TEST(DxtradeShortLocate, PendingQuotedThenAcceptedOrDeclined) {
  if (vellix_test::rerun_in_fresh_process(Keyring::private_one)) return;
  setenv("VELLIX_DEBUG", "1", 1);
  SimRun run;
  // The history rule names no method and skips one request, so the first history request passes
  // and the second gets the 400.
  auto sim = run.start_sim(R"({"push": {"quoteIntervalMs": 0}, "rules": [
      {"path": "/api/orders/historyToOrders", "skip": 1, "status": 400, "contentType": "text/plain", "body": "bad window"}]})");
  ASSERT_TRUE(sim->running());
  const std::string base = sim->base_url();
  testing::internal::CaptureStderr();
  auto session = run.connect_library(base);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  auto stream = broker::start(std::move(session->streamer));
  ASSERT_TRUE(stream);
  broker::BrokerHandle& handle = *session->handle;

  // Builds a predicate for one locate in one status. It captures the id by value, because the
  // string passed in is a temporary that is gone by the time the predicate is called.
  auto locate_is = [](const std::string& id, ShortLocateStatus status) {
    return [id, status](const event::ShortLocateUpdate& u) {
      return u.request.id == id && u.request.status == status;
    };
  };

  testing::internal::CaptureStderr();
  EXPECT_TRUE(handle.request_short_locate("TSLA", 100));
  const std::string issue_err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(issue_err, HasSubstr("[sls] POST " + base + "/api/shortlocate/issue?accountId=9120001&symbol=TSLA&quantity=100\n"));
  EXPECT_THAT(issue_err, HasSubstr("[sls] issue response: {\"orderId\":5501}\n"));
  EXPECT_TRUE(await_event<event::ShortLocateUpdate>(stream->events, locate_is("5501", ShortLocateStatus::Pending)));
  // The returned event is kept, as its quote is checked next. ASSERT is used for both the event
  // and the quote because each is dereferenced afterwards.
  auto quoted = await_event<event::ShortLocateUpdate>(stream->events, locate_is("5501", ShortLocateStatus::Quoted));
  ASSERT_TRUE(quoted);
  ASSERT_TRUE(quoted->request.quote);
  EXPECT_EQ(quoted->request.quote->quantity, 100);
  EXPECT_EQ(quoted->request.quote->total_cost, 2.0);

  testing::internal::CaptureStderr();
  EXPECT_TRUE(handle.accept_short_locate("5501"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("[sls] POST " + base + "/api/shortlocate/accept?accountId=9120001&shortLocateOrderId=5501 (accept)\n"));
  EXPECT_TRUE(await_event<event::ShortLocateUpdate>(stream->events, locate_is("5501", ShortLocateStatus::Accepted)));

  EXPECT_TRUE(handle.request_short_locate("GME", 50));
  // Waits straight for the quote without asking for the pending update first. The second locate
  // gets the next id, 5502.
  EXPECT_TRUE(await_event<event::ShortLocateUpdate>(stream->events, locate_is("5502", ShortLocateStatus::Quoted)));
  EXPECT_TRUE(handle.decline_short_locate("5502"));
  EXPECT_TRUE(await_event<event::ShortLocateUpdate>(stream->events, locate_is("5502", ShortLocateStatus::Declined)));

  // Refusals carry the client's description (address and status), never the answer's body.
  const std::string decline_url = base + "/api/shortlocate/decline?accountId=9120001&locateId=5502";
  testing::internal::CaptureStderr();
  // This locate was already declined above, so the same call is now answered with 400.
  auto again = handle.decline_short_locate("5502");
  const std::string again_err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(),
            "HTTP error: Short locate decline failed: HTTP status 400 Bad Request for URL " + decline_url);
  EXPECT_THAT(again_err, HasSubstr("[sls] POST " + decline_url + " (decline)\n"));
  // The leading newline pins the text to the start of a line. The POST line above is matched
  // without one, as it may be the first thing captured.
  EXPECT_THAT(again_err, HasSubstr("\n[sls] decline failed: HTTP status 400 Bad Request for URL " + decline_url + "\n"));
  // An id with a space and an ampersand must stay one query value: "4 2&x" becomes 4%202%26x.
  auto accept = handle.accept_short_locate("4 2&x");
  ASSERT_FALSE(accept);
  EXPECT_EQ(accept.error().display(), "HTTP error: Short locate accept failed: HTTP status 400 Bad Request for URL " + base +
                                          "/api/shortlocate/accept?accountId=9120001&shortLocateOrderId=4%202%26x");
  // The negative quantity is passed on unchanged, so the refusal comes from the platform and not
  // from a check in the client.
  auto issue = handle.request_short_locate("TSLA", -5);
  ASSERT_FALSE(issue);
  EXPECT_EQ(issue.error().display(), "HTTP error: Short locate issue failed: HTTP status 400 Bad Request for URL " + base +
                                         "/api/shortlocate/issue?accountId=9120001&symbol=TSLA&quantity=-5");

  // The order-history request's debug lines, accepted and refused.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(handle.request_order_history(1772427600000, 1772481600000));
  // The second history request, so it meets the 400 rule. The bounds -1 and 0 reach the address as
  // given.
  auto refused = handle.request_order_history(-1, 0);
  const std::string history_err = testing::internal::GetCapturedStderr();
  const std::string history_url = base + "/api/orders/historyToOrders?from=1772427600000&to=1772481600000";
  const std::string refused_url = base + "/api/orders/historyToOrders?from=-1&to=0";
  // (One line at a time: the push thread's own debug lines may come in between.)
  EXPECT_THAT(history_err, HasSubstr("[orders] POST " + history_url + "\n"));
  EXPECT_THAT(history_err, HasSubstr("\n[orders] historyToOrders request accepted\n"));
  EXPECT_THAT(history_err, HasSubstr("\n[orders] POST " + refused_url + "\n"));
  EXPECT_THAT(history_err, HasSubstr("\n[orders] historyToOrders failed: HTTP status 400 Bad Request for URL " + refused_url + "\n"));
  ASSERT_FALSE(refused);
  // Here the returned error does carry the answer's body, "bad window", while the debug line above
  // shows only the status and address.
  EXPECT_EQ(refused.error().display(),
            "HTTP error: HTTP 400 from " + refused_url + ": bad window");

  const auto posts = sim->requests("POST", "/api/shortlocate/issue");
  // Three issue requests: TSLA 100, GME 50 and the refused TSLA -5, which is logged as well.
  ASSERT_EQ(posts.size(), 3u);
  // All parameters travel in the query, so the body is empty, yet the length must still be sent
  // explicitly as 0.
  EXPECT_EQ(posts[0].body, "");
  EXPECT_EQ(posts[0].header("Content-Length"), "0");
  EXPECT_EQ(posts[0].header("X-Requested-With"), "XMLHttpRequest");
}

}  // namespace
