#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/json.hpp"
#include "records/records_json.hpp"

namespace vellix_core::types {
namespace {

constexpr const char* kDefaultOrderCompact =
    R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
    R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,)"
    R"("finalStatus":null,"side":null,"tif":null,"legs":null,"issueTime":null,)"
    R"("transactionTime":null,"orderChainId":null,"quantity":null,"limitPrice":null,)"
    R"("averagePrice":null,"filledQuantity":null,"remainingQuantity":null,"timeInForce":null})";

TEST(OrderToJson, DefaultOrderHas23NullMembersInOrder) {
  EXPECT_EQ(order_to_json(Order{}, JsonStyle::compact), kDefaultOrderCompact);
  auto back = platform::read_json(order_to_json(Order{}, JsonStyle::pretty));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as_object().size(), 23u);
  // Pretty and compact carry the same value.
  EXPECT_EQ(*back, *platform::read_json(kDefaultOrderCompact));
}

Order full_order() {
  Order o;
  o.account = "ACC\"1";
  o.orderId = "12345";
  o.orderCode = "C-1";
  o.version = -3;
  o.clientOrderId = "cl\n1";
  o.actionCode = "NEW";
  o.legCount = 9223372036854775807;
  o.type = "LIMIT";
  o.instrument = "AAPL";
  o.status = "WORKING";
  o.finalStatus = true;
  o.side = "BUY";
  o.tif = "DAY";
  o.legs = std::vector<OrderLeg>{
      {"AAPL", "OPEN", 150.0, 1.0, 100.0, 0.0, 100.0, std::nullopt},
      {std::nullopt, std::nullopt, 0.1, std::nullopt, std::numeric_limits<double>::quiet_NaN(),
       -0.0, 1e20, 1.5e-7}};
  o.issueTime = "2024-01-02T03:04:05Z";
  o.transactionTime = "2024-01-02T03:04:06Z";
  o.orderChainId = "987";
  o.quantity = 100.0;
  o.limitPrice = 150.25;
  o.averagePrice = std::numeric_limits<double>::infinity();
  o.filledQuantity = 0.0;
  o.remainingQuantity = 123456789.125;
  o.timeInForce = "GTC";
  o.instruments = boost::json::value{1, 2};
  o.createdTime = 1;
  o.modifiedTime = 2;
  o.lastFillTime = 3;
  return o;
}

TEST(OrderToJson, CompactFormOfAFullOrder) {
  EXPECT_EQ(order_to_json(full_order(), JsonStyle::compact),
            R"({"account":"ACC\"1","orderId":"12345","orderCode":"C-1","version":-3,)"
            R"("clientOrderId":"cl\n1","actionCode":"NEW","legCount":9223372036854775807,)"
            R"("type":"LIMIT","instrument":"AAPL","status":"WORKING","finalStatus":true,)"
            R"("side":"BUY","tif":"DAY","legs":[{"instrument":"AAPL","positionEffect":"OPEN",)"
            R"("price":150.0,"legRatio":1.0,"quantity":100.0,"filledQuantity":0.0,)"
            R"("remainingQuantity":100.0,"averagePrice":null},{"instrument":null,)"
            R"("positionEffect":null,"price":0.1,"legRatio":null,"quantity":null,)"
            R"("filledQuantity":-0.0,"remainingQuantity":1e20,"averagePrice":1.5e-7}],)"
            R"("issueTime":"2024-01-02T03:04:05Z","transactionTime":"2024-01-02T03:04:06Z",)"
            R"("orderChainId":"987","quantity":100.0,"limitPrice":150.25,"averagePrice":null,)"
            R"("filledQuantity":0.0,"remainingQuantity":123456789.125,"timeInForce":"GTC"})");
}

TEST(OrderToJson, PrettyFormUsesTwoSpacesPerLevel) {
  Order o;
  o.orderId = "1";
  o.finalStatus = false;
  o.legs = std::vector<OrderLeg>{{"X", std::nullopt, 2.0, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt}};
  o.quantity = 5.0;
  EXPECT_EQ(order_to_json(o, JsonStyle::pretty),
            "{\n"
            "  \"account\": null,\n"
            "  \"orderId\": \"1\",\n"
            "  \"orderCode\": null,\n"
            "  \"version\": null,\n"
            "  \"clientOrderId\": null,\n"
            "  \"actionCode\": null,\n"
            "  \"legCount\": null,\n"
            "  \"type\": null,\n"
            "  \"instrument\": null,\n"
            "  \"status\": null,\n"
            "  \"finalStatus\": false,\n"
            "  \"side\": null,\n"
            "  \"tif\": null,\n"
            "  \"legs\": [\n"
            "    {\n"
            "      \"instrument\": \"X\",\n"
            "      \"positionEffect\": null,\n"
            "      \"price\": 2.0,\n"
            "      \"legRatio\": null,\n"
            "      \"quantity\": null,\n"
            "      \"filledQuantity\": null,\n"
            "      \"remainingQuantity\": null,\n"
            "      \"averagePrice\": null\n"
            "    }\n"
            "  ],\n"
            "  \"issueTime\": null,\n"
            "  \"transactionTime\": null,\n"
            "  \"orderChainId\": null,\n"
            "  \"quantity\": 5.0,\n"
            "  \"limitPrice\": null,\n"
            "  \"averagePrice\": null,\n"
            "  \"filledQuantity\": null,\n"
            "  \"remainingQuantity\": null,\n"
            "  \"timeInForce\": null\n"
            "}");
}

TEST(OrderToJson, EmptyLegsAreAnEmptyArray) {
  Order o;
  o.legs.emplace();
  EXPECT_NE(order_to_json(o, JsonStyle::compact).find(R"("legs":[],)"), std::string::npos);
  EXPECT_NE(order_to_json(o, JsonStyle::pretty).find("\n  \"legs\": [],\n"), std::string::npos);
}

TEST(OrderToJson, MatchesGenericWriterAndDecodesBack) {
  // The dedicated writer and the generic one agree on layout, and decoding the output gives
  // the order back apart from the input-only members and the non-finite numbers.
  const Order order = full_order();
  for (JsonStyle style : {JsonStyle::compact, JsonStyle::pretty}) {
    const std::string text = order_to_json(order, style);
    auto value = platform::read_json(text);
    ASSERT_TRUE(value) << value.error().text();
    EXPECT_EQ(platform::write_json(*value, style), text);
    auto decoded = decode_order(*value);
    ASSERT_TRUE(decoded) << decoded.error().text();
    Order expected = order;
    expected.instruments.reset();
    expected.createdTime.reset();
    expected.modifiedTime.reset();
    expected.lastFillTime.reset();
    expected.averagePrice.reset();
    (*expected.legs)[1].quantity.reset();
    EXPECT_EQ(*decoded, expected);
  }
}

}  // namespace
}  // namespace vellix_core::types
