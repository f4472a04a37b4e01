#include <gtest/gtest.h>

#include <string>

#include "platform/json.hpp"
#include "records/records_json.hpp"

namespace vellix_core::types {
namespace {

namespace bj = boost::json;

bj::value parse(std::string_view text) {
  auto v = platform::read_json(text);
  EXPECT_TRUE(v) << v.error().text();
  return v ? std::move(*v) : bj::value();
}

template <typename Decoder>
std::string decode_error(Decoder decode, std::string_view text) {
  auto result = decode(parse(text));
  if (result) return "decoded without error";
  EXPECT_EQ(result.error().kind(), ErrorKind::Json);
  return result.error().text();
}

TEST(DecodeOrder, IdsByTheStringOrNumberRuleAndEverythingElseAbsent) {
  auto order = decode_order(parse(R"({"orderId":12345,"orderChainId":"987"})"));
  ASSERT_TRUE(order) << order.error().text();
  Order expected;
  expected.orderId = "12345";
  expected.orderChainId = "987";
  EXPECT_EQ(*order, expected);
}

TEST(DecodeOrder, NumberOrAbsentMembers) {
  auto order = decode_order(parse(R"({"quantity":"NaN","limitPrice":null,"averagePrice":12,)"
                                  R"("filledQuantity":"5","remainingQuantity":[1]})"));
  ASSERT_TRUE(order) << order.error().text();
  EXPECT_FALSE(order->quantity);
  EXPECT_FALSE(order->limitPrice);
  ASSERT_TRUE(order->averagePrice);
  EXPECT_EQ(*order->averagePrice, 12.0);
  EXPECT_FALSE(order->filledQuantity);
  EXPECT_FALSE(order->remainingQuantity);
}

TEST(DecodeOrder, EveryMember) {
  auto order = decode_order(parse(R"({
    "account":"ACC1","orderId":"O1","orderCode":"C1","version":3,"clientOrderId":"cl",
    "actionCode":"NEW","legCount":1,"type":"LIMIT","instrument":"AAPL","status":"WORKING",
    "finalStatus":false,"side":"BUY","tif":"DAY",
    "legs":[{"instrument":"AAPL","positionEffect":"OPEN","price":1.5,"legRatio":1,
             "quantity":10,"filledQuantity":0,"remainingQuantity":10,"averagePrice":null}],
    "issueTime":"2024-01-02T03:04:05Z","transactionTime":"2024-01-02T03:04:06Z",
    "orderChainId":77,"quantity":10,"limitPrice":150.25,"averagePrice":0,"filledQuantity":0,
    "remainingQuantity":10,"timeInForce":"GTC","instruments":[{"symbol":"AAPL"}],
    "createdTime":1700000000000,"modifiedTime":-5,"lastFillTime":9223372036854775807,
    "unknownMember":{"ignored":true}})"));
  ASSERT_TRUE(order) << order.error().text();
  EXPECT_EQ(order->account, "ACC1");
  EXPECT_EQ(order->version, 3);
  EXPECT_EQ(order->legCount, 1);
  EXPECT_EQ(order->finalStatus, false);
  EXPECT_EQ(order->orderChainId, "77");
  EXPECT_EQ(order->limitPrice, 150.25);
  EXPECT_EQ(order->timeInForce, "GTC");
  ASSERT_TRUE(order->legs);
  ASSERT_EQ(order->legs->size(), 1u);
  OrderLeg leg{"AAPL", "OPEN", 1.5, 1.0, 10.0, 0.0, 10.0, std::nullopt};
  EXPECT_EQ((*order->legs)[0], leg);
  EXPECT_EQ(*order->instruments, parse(R"([{"symbol":"AAPL"}])"));
  EXPECT_EQ(order->createdTime, 1700000000000);
  EXPECT_EQ(order->modifiedTime, -5);
  EXPECT_EQ(order->lastFillTime, 9223372036854775807);
}

TEST(DecodeOrder, EmptyLegsArePresentAndNullLegsAbsent) {
  auto empty = decode_order(parse(R"({"legs":[]})"));
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->legs);
  EXPECT_TRUE(empty->legs->empty());
  auto null_legs = decode_order(parse(R"({"legs":null,"instruments":null})"));
  ASSERT_TRUE(null_legs);
  EXPECT_EQ(*null_legs, Order{});
}

TEST(DecodeOrder, TypeErrorsNameMemberAndExpectedType) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({"version":"3"})",
       "invalid type for `version`: expected a signed 64-bit integer, found a string"},
      {R"({"version":2.5})",
       "invalid value for `version`: expected a signed 64-bit integer, found 2.5"},
      {R"({"version":1e3})",
       "invalid value for `version`: expected a signed 64-bit integer, found 1000.0"},
      {R"({"legCount":9223372036854775808})",
       "invalid value for `legCount`: expected a signed 64-bit integer, found 9223372036854775808"},
      {R"({"createdTime":-9223372036854775809})",
       "invalid value for `createdTime`: expected a signed 64-bit integer, found "
       "-9.223372036854776e18"},
      {R"({"account":5})", "invalid type for `account`: expected a string, found a number"},
      {R"({"finalStatus":"true"})",
       "invalid type for `finalStatus`: expected a boolean, found a string"},
      {R"({"legs":{}})", "invalid type for `legs`: expected an array, found an object"},
      {R"({"legs":[{},null]})", "invalid type for `legs[1]`: expected an object, found null"},
      {R"({"legs":[{"instrument":1}]})",
       "invalid type for `legs[0].instrument`: expected a string, found a number"},
      {"[]", "invalid type for Order: expected an object, found an array"},
      {"null", "invalid type for Order: expected an object, found null"},
      // The first failing member in reading order is the one reported.
      {R"({"timeInForce":1,"account":true})",
       "invalid type for `account`: expected a string, found a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(decode_order, c.input), c.error) << c.input;
}

TEST(DecodeOrderLeg, StringQuantityIsAbsent) {
  auto leg = decode_order_leg(parse(R"({"quantity":"12","price":"NaN","legRatio":2})"));
  ASSERT_TRUE(leg);
  EXPECT_FALSE(leg->quantity);
  EXPECT_FALSE(leg->price);
  EXPECT_EQ(leg->legRatio, 2.0);
  EXPECT_EQ(decode_error(decode_order_leg, R"({"positionEffect":[]})"),
            "invalid type for `positionEffect`: expected a string, found an array");
  EXPECT_EQ(decode_error(decode_order_leg, "1"),
            "invalid type for OrderLeg: expected an object, found a number");
}

TEST(DecodePosition, PlainNumbersAndHeldValues) {
  auto position = decode_position(parse(R"({"uid":"u1","accountId":"A","quantity":100,)"
                                        R"("cost":-2.5,"costBasis":1e2,"time":1700000000000,)"
                                        R"("positionKey":{"instrumentId":42,"positionCode":"P"},)"
                                        R"("takeProfit":{"price":1},"stopLoss":null,"symbol":"X"})"));
  ASSERT_TRUE(position) << position.error().text();
  EXPECT_EQ(position->quantity, 100.0);
  EXPECT_EQ(position->cost, -2.5);
  EXPECT_EQ(position->costBasis, 100.0);
  EXPECT_EQ(position->time, 1700000000000);
  EXPECT_EQ(position->positionKey, (PositionKey{"42", "P"}));
  EXPECT_EQ(*position->takeProfit, parse(R"({"price":1})"));
  EXPECT_FALSE(position->stopLoss);
  EXPECT_EQ(position->symbol, "X");
}

TEST(DecodePosition, Errors) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({"quantity":"100"})", "invalid type for `quantity`: expected a number, found a string"},
      {R"({"marginRate":"NaN"})",
       "invalid type for `marginRate`: expected a number, found a string"},
      {R"({"time":1.5})", "invalid value for `time`: expected a signed 64-bit integer, found 1.5"},
      {R"({"positionKey":"k"})",
       "invalid type for `positionKey`: expected an object, found a string"},
      {R"({"positionKey":{"positionCode":7}})",
       "invalid type for `positionKey.positionCode`: expected a string, found a number"},
      // An earlier member's failure wins over a later nested one.
      {R"({"positionKey":{"positionCode":7},"uid":1})",
       "invalid type for `uid`: expected a string, found a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(decode_position, c.input), c.error) << c.input;
}

TEST(DecodePositionKey, StringOrNumberId) {
  struct Case {
    const char* input;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {R"({"instrumentId":"AAPL"})", "AAPL"},
      {R"({"instrumentId":1.5})", "1.5"},
      {R"({"instrumentId":true})", "true"},
      {R"({"instrumentId":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto key = decode_position_key(parse(c.input));
    ASSERT_TRUE(key) << c.input;
    EXPECT_EQ(key->instrumentId, c.id) << c.input;
  }
}

TEST(DecodeInstrument, EveryMember) {
  auto instrument = decode_instrument(parse(R"({
    "id":1001,"symbol":"AAPL","description":"Apple","type":"STOCK","subtype":"CS",
    "currency":"USD","currencyPrecision":2,"precision":-2147483648,"pipsSize":0.01,
    "quantityIncrement":1,"quantityPrecision":2147483647,"priceIncrement":0.01,"lotSize":1,
    "multiplier":1,"open":true,"tradingHours":"09:30-16:00",
    "additionalFields":{"isin":"US0378331005","cusip":"037833100"}})"));
  ASSERT_TRUE(instrument) << instrument.error().text();
  EXPECT_EQ(instrument->id, "1001");
  EXPECT_EQ(instrument->precision, -2147483648);
  EXPECT_EQ(instrument->quantityPrecision, 2147483647);
  EXPECT_EQ(instrument->quantityIncrement, 1.0);
  EXPECT_EQ(instrument->open, true);
  const std::map<std::string, std::string> fields{{"cusip", "037833100"}, {"isin", "US0378331005"}};
  EXPECT_EQ(instrument->additionalFields, fields);
  auto empty_fields = decode_instrument(parse(R"({"additionalFields":{}})"));
  ASSERT_TRUE(empty_fields);
  EXPECT_EQ(empty_fields->additionalFields, (std::map<std::string, std::string>{}));
}

TEST(DecodeInstrument, Errors) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case cases[] = {
      {R"({"precision":2.5})",
       "invalid value for `precision`: expected a signed 32-bit integer, found 2.5"},
      {R"({"precision":2147483648})",
       "invalid value for `precision`: expected a signed 32-bit integer, found 2147483648"},
      {R"({"currencyPrecision":-2147483649})",
       "invalid value for `currencyPrecision`: expected a signed 32-bit integer, found "
       "-2147483649"},
      {R"({"quantityPrecision":18446744073709551615})",
       "invalid value for `quantityPrecision`: expected a signed 32-bit integer, found "
       "18446744073709551615"},
      {R"({"precision":"2"})",
       "invalid type for `precision`: expected a signed 32-bit integer, found a string"},
      {R"({"lotSize":"1"})", "invalid type for `lotSize`: expected a number, found a string"},
      {R"({"open":1})", "invalid type for `open`: expected a boolean, found a number"},
      {R"({"additionalFields":[]})",
       "invalid type for `additionalFields`: expected an object of strings, found an array"},
      {R"({"additionalFields":"x"})",
       "invalid type for `additionalFields`: expected an object of strings, found a string"},
      {R"({"additionalFields":{"a":"1","b":2}})",
       "invalid type for `additionalFields.b`: expected a string, found a number"},
      {R"({"additionalFields":{"a":null}})",
       "invalid type for `additionalFields.a`: expected a string, found null"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_error(decode_instrument, c.input), c.error) << c.input;
}

TEST(DecodeAccountMetrics, TwelveNumbers) {
  auto metrics = decode_account_metrics(parse(R"({
    "availableFunds":1,"openPl":-2.5,"equity":3,"initialMargin":4,"maintenanceMargin":5,
    "netLiquidation":6,"cashWithoutLoan":7,"stockBuyingPower":8,"settledFunds":9,
    "dayClosedPl":10,"dayNetPl":11,"dayOpenPl":null})"));
  ASSERT_TRUE(metrics) << metrics.error().text();
  const AccountMetrics expected{1, -2.5, 3, 4, 5, 6, 7, 8, 9, 10, 11, std::nullopt};
  EXPECT_EQ(*metrics, expected);
  EXPECT_EQ(decode_error(decode_account_metrics, R"({"equity":"1"})"),
            "invalid type for `equity`: expected a number, found a string");
}

TEST(StringOrNumber, EveryKindOfValue) {
  struct Case {
    const char* input;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"\"abc\"", "abc"},
      {"\"\"", ""},
      {"42", "42"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"42.0", "42.0"},
      {"1e20", "1e20"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"false", "false"},
      {"[1, 2]", "[1,2]"},
      {R"({"a" : [1.0, "x"]})", R"({"a":[1.0,"x"]})"},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const bj::value v = parse(c.input);
    EXPECT_EQ(string_or_number(&v), c.text) << c.input;
  }
  EXPECT_EQ(string_or_number(nullptr), std::nullopt);
}

TEST(NanAsNone, OnlyNumbersGiveAValue) {
  struct Case {
    const char* input;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"12", 12.0},
      {"-0.5", -0.5},
      {"18446744073709551615", 18446744073709551615.0},
      {"\"NaN\"", std::nullopt},
      {"\"1.5\"", std::nullopt},
      {"true", std::nullopt},
      {"[1]", std::nullopt},
      {"{}", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const bj::value v = parse(c.input);
    EXPECT_EQ(nan_as_none(&v), c.number) << c.input;
  }
  EXPECT_EQ(nan_as_none(nullptr), std::nullopt);
}

}  // namespace
}  // namespace vellix_core::types
