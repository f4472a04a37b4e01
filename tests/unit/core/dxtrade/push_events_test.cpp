// DXtrade messages as broker events (order, expansion, the unhandled-message line) and their
// folding into an AppState.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dxtrade/push_events.hpp"
#include "push_fixtures.hpp"

namespace vellix_core::dxtrade::types {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::envelope;
using testing::json;
using testing::stderr_lines_of;
namespace event = broker::event;

std::vector<broker::BrokerEvent> events_of(std::string_view envelope_text) {
  std::vector<broker::BrokerEvent> events;
  stderr_lines_of([&] { events = into_broker_events(testing::decode_raw(envelope_text)); });
  return events;
}

std::vector<std::size_t> kinds(const std::vector<broker::BrokerEvent>& events) {
  std::vector<std::size_t> out;
  for (const auto& e : events) out.push_back(e.index());
  return out;
}

PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask = {},
                 std::optional<double> last = {}) {
  return PriceQuote{bid, ask, last, std::nullopt, std::move(symbol), std::nullopt};
}

TEST(IntoBrokerEvents, EachMessageGivesItsEvents) {
  struct Case {
    std::string envelope;
    std::vector<std::size_t> events;
  };
  const Case cases[] = {
      {envelope("ACCOUNTS", R"({"availableAccounts":[{"id":1}]})"), {0}},
      {envelope("ACCOUNT_SWITCHED", R"({"accountId":"A1"})"), {1}},
      {envelope("ACCOUNT_METRICS", R"({"allMetrics":{}})"), {2}},
      {envelope("ORDERS", "[]"), {3}},
      {envelope("POSITIONS", "[]"), {4}},
      {envelope("INSTRUMENTS", "[]"), {5}},
      {envelope("QUOTE", R"([{"symbol":"A"},{"symbol":"B"},{"symbol":"C"}])"), {6, 6, 6}},
      {envelope("QUOTE", "[]"), {}},
      {envelope("TRADE", R"([{"symbol":"A","last":1}])"), {6}},
      {envelope("SUMMARY", R"([{"symbol":"A","dayHigh":1},{"symbol":"B"}])"), {}},
      {envelope("SHORT_LOCATE_DESTINATIONS", "{}"), {7}},
      {envelope("SHORT_LOCATE_UPDATE", R"({"id":"R1"})"), {8}},
      {envelope("SHORT_LOCATE_ORDER", R"([{"orderId":1},{"orderId":1}])"), {8, 8}},
      {envelope("SHORT_LOCATE_ORDER", "[]"), {}},
      {envelope("ZAVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{}})"), {9}},
      {envelope("NEWS", "{}"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    EXPECT_EQ(kinds(events_of(c.envelope)), c.events);
  }
}

TEST(IntoBrokerEvents, PayloadsMoveOverInOrder) {
  const auto quotes = events_of(envelope("QUOTE", R"([{"symbol":"A","bid":1},{"symbol":"A","bid":2},{"symbol":"B","ask":3}])"));
  ASSERT_EQ(quotes.size(), 3u);
  EXPECT_EQ(std::get<event::PriceUpdate>(quotes[0]).quote, quote("A", 1.0));
  EXPECT_EQ(std::get<event::PriceUpdate>(quotes[1]).quote, quote("A", 2.0));
  EXPECT_EQ(std::get<event::PriceUpdate>(quotes[2]).quote, quote("B", std::nullopt, 3.0));

  const auto accounts = events_of(envelope("ACCOUNTS", R"({"availableAccounts":[{"id":7,"paperMoney":true},{"id":"B"}]})"));
  ASSERT_EQ(accounts.size(), 1u);
  const auto& a = std::get<event::Accounts>(accounts[0]);
  ASSERT_EQ(a.accounts.size(), 2u);
  EXPECT_EQ(a.accounts[0].id, "7");
  EXPECT_EQ(a.accounts[0].paper, true);
  EXPECT_EQ(a.accounts[1].id, "B");
  EXPECT_FALSE(a.current);

  const auto current = events_of(envelope("ACCOUNTS", R"({"currentAccount":{"id":"C","currency":"USD"}})"));
  const auto& c = std::get<event::Accounts>(current.at(0));
  EXPECT_THAT(c.accounts, IsEmpty());
  ASSERT_TRUE(c.current);
  EXPECT_EQ(c.current->id, "C");
  EXPECT_EQ(c.current->currency, "USD");

  const auto metrics = events_of(envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":5}})", R"("A1")"));
  EXPECT_EQ(std::get<event::AccountMetrics>(metrics.at(0)).account_id, "A1");
  EXPECT_EQ(std::get<event::AccountMetrics>(metrics.at(0)).metrics.equity, 5.0);

  const auto orders = events_of(envelope("ORDERS", R"([{"orderId":1},{"orderId":2}])", "9"));
  const auto& o = std::get<event::Orders>(orders.at(0));
  EXPECT_EQ(o.account_id, "9");
  ASSERT_EQ(o.orders.size(), 2u);
  EXPECT_EQ(o.orders[1].orderId, "2");

  const auto locates = events_of(envelope("SHORT_LOCATE_ORDER", R"([{"orderId":2,"createdTime":1},{"orderId":1,"createdTime":1}])"));
  ASSERT_EQ(locates.size(), 2u);
  EXPECT_EQ(std::get<event::ShortLocateUpdate>(locates[0]).request.id, "2");
  EXPECT_EQ(std::get<event::ShortLocateUpdate>(locates[1]).request.id, "1");

  const auto routes = events_of(envelope("ZAVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"R"}}})"));
  EXPECT_EQ(std::get<event::DefaultRoutes>(routes.at(0)).routes, (event::RouteMap{{"A1", {{"STOCK", "R"}}}}));
}

TEST(IntoBrokerEvents, UnhandledMessageLineIsCutAt200Characters) {
  struct Case {
    const char* name;
    message::Unknown unknown;
    std::string line;
  };
  // Two-byte characters: a cut by bytes would stop at 100 characters or split one in half.
  std::string accented;
  for (int i = 0; i < 300; ++i) accented += "\u00e9";
  std::string cut_accented = "\"";
  for (int i = 0; i < 199; ++i) cut_accented += "\u00e9";
  const std::string long_ascii = R"({"x":")" + std::string(300, 'a') + "\"}";
  Case cases[] = {
      {"short body", {"NEWS", json(R"({"headline":"x","n":[1,2.5]})")},
       R"([ws] Unhandled message type=NEWS body={"headline":"x","n":[1,2.5]})"},
      {"null body", {"QUOTE", nullptr}, "[ws] Unhandled message type=QUOTE body=null"},
      {"long body", {"NEWS", json(long_ascii)}, "[ws] Unhandled message type=NEWS body=" + long_ascii.substr(0, 200)},
      {"multibyte body", {"NEWS", boost::json::value(accented)}, "[ws] Unhandled message type=NEWS body=" + cut_accented},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<broker::BrokerEvent> events;
    const auto lines = stderr_lines_of([&] { events = into_broker_events(std::move(c.unknown)); });
    EXPECT_THAT(events, IsEmpty());
    EXPECT_THAT(lines, ElementsAre(c.line));
  }
}

TEST(ApplyMessage, AppliesEveryEventInOrder) {
  state::AppState state;
  stderr_lines_of([&] {
    ws::apply_message(state, testing::decode_raw(envelope("ORDERS", R"([{"orderId":1,"quantity":-3}])")));
    ws::apply_message(state, testing::decode_raw(envelope("QUOTE", R"([{"symbol":"A","bid":1,"ask":2},{"symbol":"B","markPrice":9},
                                                         {"symbol":"A","bid":3}])")));
    ws::apply_message(state, testing::decode_raw(envelope("SHORT_LOCATE_ORDER", R"([{"orderId":5,"createdTime":1,"state":"PRICE_INQUIRED"},
                                                                      {"orderId":5,"createdTime":1,"state":"EXPIRED"}])")));
    ws::apply_message(state, testing::decode_raw(envelope("NEWS", "{}")));
  });
  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.orders[0].orderId, "1");
  EXPECT_EQ(state.orders[0].side, "SELL");
  ASSERT_EQ(state.quotes.size(), 2u);
  EXPECT_EQ(state.quotes.at("A"), quote("A", 3.0, 2.0));
  EXPECT_EQ(state.quotes.at("B"), quote("B", std::nullopt, std::nullopt, 9.0));
  ASSERT_EQ(state.short_locates.size(), 1u);
  EXPECT_EQ(state.short_locates[0].status, ::vellix_core::types::ShortLocateStatus::Expired) << "the later update of one id wins";
}

}  // namespace
}  // namespace vellix_core::dxtrade::types
