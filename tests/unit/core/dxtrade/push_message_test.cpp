// Push envelopes into DXtrade messages: the envelope itself, the dispatch by type with its
// debug lines, order completion, quotes and trades, and bodies that cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "push_fixtures.hpp"

namespace vellix_core::dxtrade::types {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::as;
using testing::decode;
using testing::decode_logged;
using testing::envelope;
using testing::json;

TEST(WsEnvelope, TakesTypeAccountAndBody) {
  auto envelope = decode_envelope(json(R"({"accountId":12345,"type":"ORDERS","extra":1,"body":[{"a":1}]})"));
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->type, "ORDERS");
  EXPECT_EQ(envelope->accountId, json("12345"));
  EXPECT_EQ(envelope->body, json(R"([{"a":1}])"));

  auto bare = decode_envelope(json(R"({"type":"QUOTE"})"));
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->accountId.is_null());
  EXPECT_TRUE(bare->body.is_null());
}

TEST(WsEnvelope, RefusesPartsWithoutTextType) {
  for (const char* text : {R"({"body":[]})", R"({"type":7,"body":[]})", R"({"type":null})", R"(["QUOTE",[]])",
                           R"("QUOTE")", "null"}) {
    auto envelope = decode_envelope(json(text));
    EXPECT_FALSE(envelope) << text;
    if (!envelope) {
      EXPECT_EQ(envelope.error().kind(), ErrorKind::Json) << text;
    }
  }
  auto missing = decode_envelope(json(R"({"body":[]})"));
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().text(), StartsWith("missing field"));
}

TEST(ValueToString, AccountText) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},       {R"("ACC-7")", "ACC-7"}, {"12345", "12345"},        {"-3", "-3"},
      {"1.5", "1.5"},     {"true", "true"},        {"[1,2]", "[1,2]"},        {R"({"a":"b"})", R"({"a":"b"})"},
      {R"("")", ""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value_to_string(json(value)), text) << value;
}

// Which variant each envelope becomes and the debug lines it writes; failure lines carry the
// decoder's own wording, so only their fixed beginning is compared.
TEST(IntoMessage, DispatchesByTypeWithItsDebugLines) {
  struct Case {
    std::string envelope;
    std::size_t variant;
    std::vector<std::string> lines;  // a line ending in "…" is compared as a prefix
  };
  const std::size_t unknown = 13;
  const Case cases[] = {
      {envelope("ACCOUNTS", R"({"availableAccounts":[{"id":1}]})"), 0, {}},
      {envelope("ACCOUNTS", R"({"currentAccount":{"accountCode":"X"}})"), unknown,
       {"[ws] Failed to parse ACCOUNTS body: …"}},
      {envelope("ACCOUNT_SWITCHED", R"({"accountId":"A1"})"), 1, {"[ws] ACCOUNT_SWITCHED to A1"}},
      {envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":10}})", "\"A1\""), 2, {}},
      {envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":"x"}})"), unknown,
       {"[ws] Failed to parse ACCOUNT_METRICS body: …"}},
      {envelope("ACCOUNT_METRICS", R"({"allMetrics":null})"), unknown, {}},
      {envelope("ACCOUNT_METRICS", R"({})"), unknown, {}},
      {envelope("ACCOUNT_METRICS", R"([1])"), unknown, {"[ws] Failed to parse ACCOUNT_METRICS body: …"}},
      {envelope("ORDERS", R"([{"orderId":1}])"), 3, {R"([ws] ORDERS raw body: [{"orderId":1}])"}},
      {envelope("ORDERS", R"({"orderId":1})"), unknown,
       {R"([ws] ORDERS raw body: {"orderId":1})", "[ws] Failed to parse ORDERS body: …"}},
      {envelope("POSITIONS", R"([{"quantity":1.5}])"), 4, {R"([ws] POSITIONS raw body: [{"quantity":1.5}])"}},
      {envelope("POSITIONS", R"([{"quantity":"1"}])"), unknown,
       {R"([ws] POSITIONS raw body: [{"quantity":"1"}])", "[ws] Failed to parse POSITIONS body: …"}},
      {envelope("INSTRUMENTS", R"([{"symbol":"AAPL"}])"), 5, {}},
      {envelope("INSTRUMENTS", R"([{"precision":2.5}])"), unknown, {"[ws] Failed to parse INSTRUMENTS body: …"}},
      {envelope("QUOTE", R"([{"symbol":"AAPL","bid":1}])"), 6, {}},
      {envelope("QUOTE", R"({"symbol":"AAPL"})"), unknown, {"[ws] Failed to parse QUOTE body: …"}},
      {envelope("TRADE", R"([{"symbol":"AAPL","last":1}])"), 7, {}},
      {envelope("TRADE", R"([{"symbol":"AAPL","volume":1.5}])"), unknown, {"[ws] Failed to parse TRADE body: …"}},
      {envelope("SUMMARY", R"([{"symbol":"AAPL","dayHigh":1}])"), 8, {}},
      {envelope("SUMMARY", R"({"symbol":"AAPL"})"), unknown, {"[ws] Failed to parse SUMMARY body: …"}},
      {envelope("SUMMARY", R"([{"symbol":"AAPL","dayHigh":"1"}])"), unknown, {"[ws] Failed to parse SUMMARY body: …"}},
      {envelope("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["D1"]})"), 9, {}},
      {envelope("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":null})"), unknown,
       {"[ws] Failed to parse SHORT_LOCATE_DESTINATIONS body: …"}},
      {envelope("SHORT_LOCATE_ORDER", R"([{"orderId":1,"createdTime":1}])"), 11,
       {R"([ws] SHORT_LOCATE_ORDER raw body: [{"orderId":1,"createdTime":1}])"}},
      {envelope("SHORT_LOCATE_QUOTE", R"({"id":"R1","createdTime":1})"), 10,
       {R"([ws] SHORT_LOCATE_QUOTE raw body: {"id":"R1","createdTime":1})"}},
      {envelope("SHORT_LOCATE_STATUS", R"({"id":"R1","createdTime":1})"), 10,
       {R"([ws] SHORT_LOCATE_STATUS raw body: {"id":"R1","createdTime":1})"}},
      {envelope("SHORT_LOCATE_REQUEST", R"({"id":"R1","createdTime":1})"), 10,
       {R"([ws] SHORT_LOCATE_REQUEST raw body: {"id":"R1","createdTime":1})"}},
      {envelope("ZAVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"NSDQ","OPTION":"CBOE"}}})"), 12,
       {R"([ws] DEFAULT_ROUTES: {"A1": {"OPTION": "CBOE", "STOCK": "NSDQ"}})"}},
      {envelope("ZAVE_DEFAULT_BROKERAGE_ROUTING", R"({"routes":{}})"), unknown,
       {"[ws] Failed to parse ZAVE_DEFAULT_BROKERAGE_ROUTING: …"}},
      {envelope("ZAVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":1}}})"), unknown,
       {"[ws] Failed to parse ZAVE_DEFAULT_BROKERAGE_ROUTING: …"}},
      {envelope("quote", R"([{"symbol":"AAPL"}])"), unknown, {}},
      {envelope("QUOTES", R"([{"symbol":"AAPL"}])"), unknown, {}},
      {envelope("HEARTBEAT", "null"), unknown, {}},
      {envelope("", "null"), unknown, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope);
    const auto decoded = decode_logged(c.envelope);
    EXPECT_EQ(decoded.message.index(), c.variant);
    ASSERT_EQ(decoded.lines.size(), c.lines.size()) << ::testing::PrintToString(decoded.lines);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const std::string& want = c.lines[i];
      const std::string_view ellipsis = "…";
      if (want.size() >= ellipsis.size() && want.compare(want.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
        const std::string prefix = want.substr(0, want.size() - ellipsis.size());
        EXPECT_THAT(decoded.lines[i], StartsWith(prefix));
        EXPECT_GT(decoded.lines[i].size(), prefix.size()) << "the failure line names the reason";
      } else {
        EXPECT_EQ(decoded.lines[i], want);
      }
    }
  }
}

// Unknown keeps the type as sent and the body unchanged, whatever part of it failed.
TEST(IntoMessage, UnusableBodiesTravelOnUnchanged) {
  const std::string cases[] = {
      envelope("ORDERS", R"([{"orderId":1,"side":"BUY"},{"version":"seven"}])", "\"A1\""),
      envelope("QUOTE", R"([{"symbol":"AAPL","bid":1.25},{"symbol":"MSFT","bid":"1.5"}])"),
      envelope("QUOTE", R"([{"symbol":"AAPL","date":1.5}])"),
      envelope("QUOTE", R"([{"symbol":"AAPL","date":18446744073709551615}])"),
      envelope("QUOTE", R"([{"symbol":7}])"),
      envelope("QUOTE", R"([null])"),
      envelope("TRADE", R"([{"symbol":"AAPL","lastDirection":"UP"}])"),
      envelope("ACCOUNTS", R"({"availableAccounts":null})"),
      envelope("ACCOUNTS", R"({"availableAccounts":[{"id":1},{"id":2,"paperMoney":"yes"}]})"),
      envelope("INSTRUMENTS", R"({"symbol":"AAPL"})"),
      envelope("POSITIONS", "null"),
      envelope("ZAVE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":null})"),
      envelope("SOMETHING_NEW", R"({"deep":[[[{"x":[1,2,{"y":null}]}]]]})"),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    const auto original = json(text);
    const auto message = decode(text);
    const auto& unknown = as<message::Unknown>(message);
    EXPECT_EQ(unknown.message_type, original.at("type").as_string());
    EXPECT_EQ(unknown.body, original.at("body"));
  }
}

TEST(IntoMessage, AccountsTakeAnyIdAsText) {
  const auto message = decode(envelope("ACCOUNTS", R"({
      "currentAccount":{"id":"ACC-7","accountCode":"C7","paperMoney":true,"cashType":"MARGIN",
                        "tradeAssetTypes":["STOCK","OPTION"],"currency":"USD","ignored":{}},
      "availableAccounts":[{"id":7},{"id":null,"paperMoney":false},{"id":"ACC-7"}]})"));
  const auto& accounts = as<message::Accounts>(message);
  ASSERT_EQ(accounts.accounts.size(), 3u);
  ASSERT_TRUE(accounts.current);

  Account current = DxTradeAccount(*accounts.current).into_normalized();
  EXPECT_EQ(current, (Account{"ACC-7", "C7", "MARGIN", std::vector<std::string>{"STOCK", "OPTION"}, "USD", true}));
  Account seven;
  seven.id = "7";
  EXPECT_EQ(DxTradeAccount(accounts.accounts[0]).into_normalized(), seven);
  EXPECT_EQ(DxTradeAccount(accounts.accounts[1]).into_normalized(),
            (Account{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}));

  const auto empty = decode(envelope("ACCOUNTS", R"({"currentAccount":null})"));
  EXPECT_THAT(as<message::Accounts>(empty).accounts, IsEmpty());
  EXPECT_FALSE(as<message::Accounts>(empty).current);
}

TEST(IntoMessage, AccountSwitchedFallsBackToEmptyId) {
  for (const char* body : {"null", "5", R"({"accountId":5})", R"({"account":"A1"})", R"(["A1"])"})
    EXPECT_EQ(as<message::AccountSwitched>(decode(envelope("ACCOUNT_SWITCHED", body))).account_id, "") << body;
}

TEST(IntoMessage, AccountBoundMessagesCarryTheAccountText) {
  const auto metrics = decode(envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":1000,"openPl":-2.5}})", "42"));
  const auto& m = as<message::AccountMetrics>(metrics);
  EXPECT_EQ(m.account_id, "42");
  EXPECT_EQ(m.metrics.equity, 1000.0);
  EXPECT_EQ(m.metrics.openPl, -2.5);

  const auto positions =
      decode(envelope("POSITIONS", R"([{"uid":"p1","positionKey":{"instrumentId":9}},{"uid":"p2"}])", "\"A1\""));
  const auto& p = as<message::Positions>(positions);
  EXPECT_EQ(p.account_id, "A1");
  ASSERT_EQ(p.positions.size(), 2u);
  EXPECT_EQ(p.positions[0].positionKey->instrumentId, "9");
  EXPECT_FALSE(p.positions[1].symbol) << "positions are not completed here";

  const auto destinations = decode(envelope("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["B","A"]})"));
  EXPECT_THAT(as<message::ShortLocateDestinations>(destinations).destinations, ElementsAre("B", "A"));
  EXPECT_THAT(as<message::ShortLocateDestinations>(decode(envelope("SHORT_LOCATE_DESTINATIONS", "{}"))).destinations,
              IsEmpty());
}

// The fields the decoding fills in; `order` is one element of an ORDERS body.
struct Completion {
  const char* name;
  std::string order;
  std::string account_id;  // JSON text; empty for no accountId
  Order expected;          // only the completed fields are compared
};

Order completed(std::optional<std::string> account = {}, std::optional<std::string> instrument = {},
                std::optional<std::string> side = {}, std::optional<std::string> tif = {},
                std::optional<std::string> issue_time = {}, std::optional<std::string> transaction_time = {}) {
  Order order;
  order.account = std::move(account);
  order.instrument = std::move(instrument);
  order.side = std::move(side);
  order.tif = std::move(tif);
  order.issueTime = std::move(issue_time);
  order.transactionTime = std::move(transaction_time);
  return order;
}

TEST(IntoMessage, CompletesOrdersWithoutOverwriting) {
  const auto none = std::nullopt;
  const Completion cases[] = {
      {"numeric account id", R"({"orderId":1})", "12345", completed("12345")},
      {"no account id", R"({"orderId":1})", "", completed()},
      {"null account id", R"({"orderId":1})", "null", completed()},
      {"sent account kept", R"({"account":"OWN"})", R"("A1")", completed("OWN")},
      {"negative quantity sells", R"({"quantity":-100})", "", completed(none, none, "SELL")},
      {"zero quantity buys", R"({"quantity":0})", "", completed(none, none, "BUY")},
      {"negative zero buys", R"({"quantity":-0.0})", "", completed(none, none, "BUY")},
      {"fractional sell", R"({"quantity":-0.5})", "", completed(none, none, "SELL")},
      {"sent side kept", R"({"quantity":-100,"side":"BUY"})", "", completed(none, none, "BUY")},
      {"quantity as text is no quantity", R"({"quantity":"-100"})", "", completed()},
      {"first instrument by sorted name", R"({"instruments":{"MSFT":{},"AAPL":{}}})", "", completed(none, "AAPL")},
      {"byte order: capitals first", R"({"instruments":{"msft":1,"MSFT":1,"aapl":1}})", "", completed(none, "MSFT")},
      {"byte order: non-ASCII last", R"({"instruments":{"\u00c9TF":1,"ZZ":1}})", "", completed(none, "ZZ")},
      {"empty instruments", R"({"instruments":{}})", "", completed()},
      {"instruments as list", R"({"instruments":["AAPL"]})", "", completed()},
      {"sent instrument kept", R"({"instrument":"X","instruments":{"AAPL":1}})", "", completed(none, "X")},
      {"tif from timeInForce", R"({"timeInForce":"DAY"})", "", completed(none, none, none, "DAY")},
      {"sent tif kept", R"({"tif":"GTC","timeInForce":"DAY"})", "", completed(none, none, none, "GTC")},
      {"created at the epoch", R"({"createdTime":0})", "", completed(none, none, none, none, "1970-01-01T00:00:00Z")},
      {"sent issue time kept", R"({"createdTime":0,"issueTime":"T"})", "", completed(none, none, none, none, "T")},
      {"last fill before modified", R"({"lastFillTime":86400999,"modifiedTime":0})", "",
       completed(none, none, none, none, none, "1970-01-02T00:00:00Z")},
      {"modified alone", R"({"modifiedTime":1700000000123})", "",
       completed(none, none, none, none, none, "2023-11-14T22:13:20Z")},
      {"sent transaction time kept", R"({"transactionTime":"T","lastFillTime":0})", "",
       completed(none, none, none, none, none, "T")},
      {"time out of range is empty", R"({"createdTime":9223372036854775807,"modifiedTime":-9223372036854775808})", "",
       completed(none, none, none, none, "", "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = decode(envelope("ORDERS", "[" + c.order + "]", c.account_id));
    const auto& orders = as<message::Orders>(message);
    ASSERT_EQ(orders.orders.size(), 1u);
    const Order& got = orders.orders[0];
    EXPECT_EQ(got.account, c.expected.account);
    EXPECT_EQ(got.instrument, c.expected.instrument);
    EXPECT_EQ(got.side, c.expected.side);
    EXPECT_EQ(got.tif, c.expected.tif);
    EXPECT_EQ(got.issueTime, c.expected.issueTime);
    EXPECT_EQ(got.transactionTime, c.expected.transactionTime);
  }
}

TEST(IntoMessage, OrdersKeepTheirOrderAndAccountText) {
  const auto message = decode(envelope(
      "ORDERS", R"([{"orderId":2,"quantity":5,"limitPrice":10.5},{"orderId":"1","account":"B"}])", R"("A1")"));
  const auto& orders = as<message::Orders>(message);
  EXPECT_EQ(orders.account_id, "A1");
  ASSERT_EQ(orders.orders.size(), 2u);
  EXPECT_EQ(orders.orders[0].orderId, "2");
  EXPECT_EQ(orders.orders[0].account, "A1");
  EXPECT_EQ(orders.orders[0].limitPrice, 10.5);
  EXPECT_EQ(orders.orders[1].orderId, "1");
  EXPECT_EQ(orders.orders[1].account, "B");
  EXPECT_THAT(as<message::Orders>(decode(envelope("ORDERS", "[]"))).orders, IsEmpty());
}

PriceQuote quote(std::string symbol, std::optional<double> bid, std::optional<double> ask, std::optional<double> last,
                 std::optional<std::int64_t> time) {
  return PriceQuote{bid, ask, last, time, std::move(symbol), std::nullopt};
}

TEST(IntoMessage, QuotesAndTradesBecomePriceQuotes) {
  const auto quotes = decode(envelope("QUOTE", R"([
      {"symbol":"AAPL","bid":189.5,"ask":189.52,"markPrice":189.51,"date":1700000000000,"extra":"x"},
      {"bid":1,"markPrice":2},
      {"symbol":"MSFT","bid":null,"ask":3,"date":null},
      {"symbol":null,"bid":4},
      {"symbol":"AAPL","bid":7}])"));
  EXPECT_THAT(as<message::Quotes>(quotes).quotes,
              ElementsAre(quote("AAPL", 189.5, 189.52, 189.51, 1700000000000), quote("MSFT", {}, 3.0, {}, {}),
                          quote("AAPL", 7.0, {}, {}, {})));

  const auto trades = decode(envelope("TRADE", R"([
      {"symbol":"AAPL","last":190,"volume":100,"quantity":5,"time":1700000000001,"lastDirection":-1,"bid":1},
      {"last":1},
      {"symbol":"MSFT"}])"));
  EXPECT_THAT(as<message::Trades>(trades).quotes,
              ElementsAre(quote("AAPL", {}, {}, 190.0, 1700000000001), quote("MSFT", {}, {}, {}, {})));

  const auto summaries = decode(envelope("SUMMARY", R"([{"symbol":"AAPL","dayHigh":1,"dayLow":0.5,"dayOpen":1,
      "dayClosePrice":1,"prevDayClose":1,"openInterest":10,"quantity":3}])"));
  EXPECT_THAT(as<message::Summaries>(summaries).quotes, IsEmpty());
}

// Hostile bodies under every known type: each becomes some message, none throws.
TEST(IntoMessage, SurvivesHostileBodies) {
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "[";
  for (int i = 0; i < 60; ++i) deep += "]";
  const std::string bodies[] = {
      "null", "true", "-0", "1e308", "18446744073709551615", R"("")", "[]", "{}", "[null]", "[[]]", "[{}]",
      deep, "[" + deep + "]", R"({"a":)" + deep + "}", R"([{"symbol":"A","bid":1e308,"date":-9223372036854775808}])",
      R"({"availableAccounts":[{"id":)" + deep + "}]}", R"({"defaultRoutes":{"A":)" + deep + "}}",
      R"([{"orderId":-9223372036854775808,"createdTime":-9223372036854775808,"expiresIn":9223372036854775807,"offerQuantity":9223372036854775807}])",
      R"({"id":"R","availableQuantity":9223372036854775807,"rate":1e308})",
      R"([{"instruments":{"":1},"quantity":-1e308,"createdTime":-1}])"};
  const char* types[] = {"ACCOUNTS", "ACCOUNT_SWITCHED", "ACCOUNT_METRICS", "ORDERS", "POSITIONS", "QUOTE", "TRADE",
                         "SUMMARY", "SHORT_LOCATE_DESTINATIONS", "SHORT_LOCATE_ORDER", "SHORT_LOCATE_UPDATE",
                         "INSTRUMENTS", "ZAVE_DEFAULT_BROKERAGE_ROUTING", "OTHER"};
  for (const char* type : types) {
    for (const auto& body : bodies) {
      SCOPED_TRACE(std::string(type) + " " + body);
      (void)decode(envelope(type, body, deep));
    }
  }
}

}  // namespace
}  // namespace vellix_core::dxtrade::types
