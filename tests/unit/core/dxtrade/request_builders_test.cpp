// The request builders of the DXtrade handle: request ids, order and close bodies byte for
// byte, the signed quantity, every address with its query encoding, and the decoding of the
// suggestion and instrument answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dxtrade/market_requests.hpp"
#include "dxtrade/order_requests.hpp"
#include "dxtrade/request_answer.hpp"
#include "dxtrade/short_locate_requests.hpp"

namespace vellix_core::dxtrade {
namespace {

const std::string kBase = "https://dx.example";

platform::Uuid filled(std::uint8_t byte) {
  platform::Uuid u;
  u.fill(byte);
  return u;
}

TEST(RequestIds, UidNumberIsTheBigEndianUuidModulo9000Plus1000) {
  platform::Uuid one{};
  one[15] = 1;
  platform::Uuid high{};
  high[0] = 0x01;  // 2^120 mod 9000 = 1576
  EXPECT_EQ(request_uid_number(filled(0)), 1000);
  EXPECT_EQ(request_uid_number(one), 1001);
  EXPECT_EQ(request_uid_number(high), 2576);
  EXPECT_EQ(request_uid_number(filled(0xFF)), 8455);

  EXPECT_EQ(order_request_id(one, "0f6c2d4e-8a1b-4c3d-9e5f-7a6b5c4d3e2f"),
            "gwt-uid-1001-0f6c2d4e-8a1b-4c3d-9e5f-7a6b5c4d3e2f");
  EXPECT_EQ(order_request_id(one, ""), "gwt-uid-1001-");
  EXPECT_EQ(close_request_id(filled(0), filled(0xAB)),
            "gwt-uid-1000-abababab-abab-abab-abab-abababababab");

  for (int i = 0; i < 50; ++i) {
    const platform::Uuid u = platform::random_uuid_v4();
    const std::string text = platform::uuid_text(u);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    const int n = request_uid_number(u);
    EXPECT_TRUE(n >= 1000 && n <= 9999) << n;
  }
}

TEST(OrderBody, InstrumentIdParsesStrictly) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"12345", 12345},
      {"+7", 7},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"AAPL", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_instrument_id(text), expected) << text;
}

TEST(OrderBody, SignedQuantity) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* side;
    double quantity;
    const char* json;
  } cases[] = {
      {"BUY", 100, "100"},
      {"SELL", 100, "-100"},
      {"SELL", -100, "-100"},
      {"BUY", -100, "100"},
      {"sell", 100, "100"},  // only "SELL" exactly is a sale
      {"BUY", 2.5, "2.5"},
      {"SELL", 2.5, "-2.5"},
      {"BUY", 0, "0.0"},
      {"BUY", -0.0, "0.0"},
      {"BUY", 0.1, "0.1"},
      {"BUY", 1e20, "9223372036854775807"},
      {"SELL", 1e20, "-9223372036854775808"},
      {"BUY", inf, "9223372036854775807"},
      {"SELL", -inf, "-9223372036854775808"},
      {"BUY", std::nan(""), "null"},
      {"SELL", std::nan(""), "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signed_quantity_json(c.side, c.quantity), c.json) << c.side << " " << c.quantity;
  }
}

TEST(OrderBody, MembersInNameOrderWithTheOptionalOnesOnlyWhenTheyApply) {
  using vellix_core::types::OrderSide;
  using vellix_core::types::OrderType;
  using vellix_core::types::TimeInForce;
  const auto ticket = [](std::string symbol, OrderSide side, double quantity, OrderType type,
                         std::optional<double> limit, TimeInForce tif, std::optional<std::string> effect,
                         std::optional<std::string> id) {
    vellix_core::types::OrderTicket t;
    t.symbol = std::move(symbol);
    t.side = side;
    t.quantity = quantity;
    t.type = type;
    t.limit_price = limit;
    t.time_in_force = tif;
    t.position_effect = std::move(effect);
    t.instrument_id = std::move(id);
    return t;
  };
  const struct {
    const char* name;
    std::string account;
    vellix_core::types::OrderTicket ticket;
    std::optional<std::string> route;
    std::string body;
  } cases[] = {
      {"limit with price, instrument id and route",
       "9120001",
       ticket("AAPL", OrderSide::Sell, 100, OrderType::Limit, 181.5, TimeInForce::Day, std::nullopt, "1001"),
       "SMART",
       R"({"accountId":"9120001","directExchange":false,"legs":[{"instrumentId":1001,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":181.5,"orderSide":"SELL","orderType":"LIMIT","quantity":-100,"requestId":"RID","route":"SMART","timeInForce":"DAY"})"},
      {"limit without price",
       "9120001",
       ticket("AAPL", OrderSide::Buy, 10, OrderType::Limit, std::nullopt, TimeInForce::Gtc, std::nullopt, std::nullopt),
       std::nullopt,
       R"({"accountId":"9120001","directExchange":false,"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"RID","timeInForce":"GTC"})"},
      // Amounts are plain decimals now: a zero quantity reads 0, not 0.0.
      {"market with a price carries none",
       "",
       ticket("MSFT", OrderSide::Buy, 0, OrderType::Market, 400.0, TimeInForce::Day, "CLOSING", "abc"),
       std::nullopt,
       R"({"accountId":"","directExchange":false,"legs":[{"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"MSFT"}],"orderSide":"BUY","orderType":"MARKET","quantity":0,"requestId":"RID","timeInForce":"DAY"})"},
      {"stop limit, whole price, empty position effect and instrument id",
       "A\"1",
       ticket("NSRGY \xC3\xA9", OrderSide::Buy, 2.5, OrderType::StopLimit, 96.0, TimeInForce::Day, "", ""),
       "ARCA",
       "{\"accountId\":\"A\\\"1\",\"directExchange\":false,\"legs\":[{\"positionEffect\":\"\",\"ratioQuantity\":1,\"symbol\":\"NSRGY \xC3\xA9\"}],\"limitPrice\":96.0,\"orderSide\":\"BUY\",\"orderType\":\"STOP_LIMIT\",\"quantity\":2.5,\"requestId\":\"RID\",\"route\":\"ARCA\",\"timeInForce\":\"DAY\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(order_body(c.account, c.ticket, "RID", c.route, WireDecimals{}), c.body) << c.name;
  }
}

TEST(ClosePositionBody, AccountIdLeftOutWhenThereIsNone) {
  EXPECT_EQ(close_position_body("9120001", "P-9120001-1001", "AAPL", "gwt-uid-1000-x"),
            R"({"positionKey":{"accountId":"9120001","positionCode":"P-9120001-1001","symbol":"AAPL"},"requestId":"gwt-uid-1000-x"})");
  EXPECT_EQ(close_position_body(std::nullopt, "", "", "R"),
            R"({"positionKey":{"positionCode":"","symbol":""},"requestId":"R"})");
}

TEST(RequestAddresses, EveryQueryValueIsPercentEncoded) {
  const std::pair<std::string, std::string> cases[] = {
      {cancel_order_url(kBase, "A&B=C", "7730001"),
       kBase + "/api/orders/cancel?accountId=A%26B%3DC&orderChainId=7730001"},
      {cancel_order_url(kBase, "", "x y\xC3\xA9"),
       kBase + "/api/orders/cancel?accountId=&orderChainId=x%20y%C3%A9"},
      {order_history_url(kBase, 1772427600000, -1),
       kBase + "/api/orders/historyToOrders?from=1772427600000&to=-1"},
      {search_url(kBase, "AT&T Inc=1 \xC3\xA9"), kBase + "/api/suggest?text=AT%26T%20Inc%3D1%20%C3%A9"},
      {instrument_info_url(kBase, "BRK/B & co"),
       kBase + "/api/instruments/info?symbol=BRK%2FB%20%26%20co&timezoneOffset=-300&withExDividends=true"},
      {short_locate_issue_url(kBase, "9120001", "GME", 100),
       kBase + "/api/shortlocate/issue?accountId=9120001&symbol=GME&quantity=100"},
      {short_locate_issue_url(kBase, "a b", "X&Y=\xC3\xA9", -5),
       kBase + "/api/shortlocate/issue?accountId=a%20b&symbol=X%26Y%3D%C3%A9&quantity=-5"},
      {short_locate_accept_url(kBase, "9120001", "42"),
       kBase + "/api/shortlocate/accept?accountId=9120001&shortLocateOrderId=42"},
      {short_locate_decline_url(kBase, "", "4&2"),
       kBase + "/api/shortlocate/decline?accountId=&locateId=4%262"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(url, expected);
}

TEST(SubscriptionBodies, SymbolsInTheOrderGiven) {
  EXPECT_EQ(instrument_subscription_body({"AAPL", "M\"SFT"}), R"({"instruments":["AAPL","M\"SFT"]})");
  EXPECT_EQ(instrument_subscription_body({}), R"({"instruments":[]})");
  EXPECT_EQ(quote_subscription_body({"AAPL", "MSFT"}),
            R"({"symbolsToAdd":["AAPL","MSFT"],"symbolsToRemove":[]})");
  EXPECT_EQ(quote_subscription_body({}), R"({"symbolsToAdd":[],"symbolsToRemove":[]})");
}

TEST(SuggestionAnswer, Decodes) {
  using types::SymbolSuggest;
  const struct {
    const char* body;
    std::vector<SymbolSuggest> expected;
  } cases[] = {
      {R"({"suggests":[{"id":12345,"name":"AAPL","description":"Apple Inc.","type":"STOCK"},{"id":"12345"},{"id":null,"name":null},{}]})",
       {{"12345", "AAPL", "Apple Inc.", "STOCK"}, {"12345", {}, {}, {}}, {}, {}}},
      {R"({"suggests":[{"id":1.5},{"id":true},{"id":[1,2]},{"id":{"a":1}}],"other":7})",
       {{"1.5", {}, {}, {}}, {"true", {}, {}, {}}, {"[1,2]", {}, {}, {}}, {R"({"a":1})", {}, {}, {}}}},
      {R"({"suggests":[{"name":"X","unknown":[1]}]})", {{{}, "X", {}, {}}}},
      {R"({})", {}},
      {R"({"suggests":null})", {}},
      {R"({"suggests":[]})", {}},
  };
  for (const auto& c : cases) {
    auto decoded = decode_suggestions(c.body);
    ASSERT_TRUE(decoded) << c.body << ": " << decoded.error().display();
    EXPECT_EQ(*decoded, c.expected) << c.body;
  }
}

TEST(SuggestionAnswer, UnreadableAnswersAreIoErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"suggests":[{"name":5}]})",
       "IO error: Failed to read JSON: invalid type for `suggests[0].name`: expected a string, found a number"},
      {R"({"suggests":{}})",
       "IO error: Failed to read JSON: invalid type for `suggests`: expected a sequence, found an object"},
      {R"({"suggests":[7]})",
       "IO error: Failed to read JSON: invalid type for `suggests[0]`: expected an object, found a number"},
      {R"([])", "IO error: Failed to read JSON: invalid type for SuggestResponse: expected an object, found an array"},
  };
  for (const auto& [body, display] : cases) {
    auto decoded = decode_suggestions(body);
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(decoded.error().display(), display);
  }
  // Reader failures carry the reader's own words.
  for (const char* body : {"", "<html>busy</html>", R"({"suggests":[],"suggests":[]})", "\xFF\xFE"}) {
    auto decoded = decode_suggestions(body);
    ASSERT_FALSE(decoded) << body;
    EXPECT_EQ(decoded.error().kind(), ErrorKind::Io);
    EXPECT_EQ(decoded.error().text().rfind("Failed to read JSON: ", 0), 0u) << decoded.error().text();
  }
}

TEST(InstrumentAnswer, DecodesTheInstrumentFormOrFailsAsIo) {
  auto instrument = decode_instrument_answer(
      R"({"id":1001,"symbol":"AAPL","precision":2,"additionalFields":{"exchange":"NASDAQ"},"extra":1})");
  ASSERT_TRUE(instrument);
  EXPECT_EQ(instrument->id, "1001");
  EXPECT_EQ(instrument->symbol, "AAPL");
  EXPECT_EQ(instrument->precision, 2);
  EXPECT_EQ(instrument->additionalFields, (std::map<std::string, std::string>{{"exchange", "NASDAQ"}}));

  auto wrong = decode_instrument_answer(R"({"precision":2.5})");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(),
            "IO error: Failed to read JSON: invalid value for `precision`: expected a signed 32-bit integer, found 2.5");
  auto not_json = decode_instrument_answer("not json");
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error().kind(), ErrorKind::Io);
}

TEST(AnswerText, InvalidUtf8BecomesReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"orderId\":1}", "{\"orderId\":1}"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // nor an overlong form
      {std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(answer_text(body), text);
}

}  // namespace
}  // namespace vellix_core::dxtrade
