// The Order JSON output form: the stop, trailing and bracket members follow the platform's
// members, and the platform's form (probe-history's) stays without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json.hpp"
#include "records/records_json.hpp"
#include "records/records_json_output.hpp"

namespace vellix_core::types {
namespace {

TEST(OrderJsonMembers, NewMembersFollowThePlatformsAndStayOutOfItsForm) {
  Order order;
  order.orderId = "12";
  order.type = "STOP";
  order.stopPrice = 170.0;
  order.trailingPercent = 1.5;
  order.parentId = "11";
  order.ocaGroup = "g";
  order.clientId = 0;
  order.placedByOtherClient = true;
  const auto full = to_json_value(order).as_object();
  const auto platform_form = to_platform_json_value(order).as_object();
  ASSERT_EQ(platform_form.size(), 23u);
  ASSERT_EQ(full.size(), 32u);
  auto member = full.begin();
  for (const auto& platform_member : platform_form) {
    EXPECT_EQ(member->key(), platform_member.key());
    EXPECT_EQ(member->value(), platform_member.value());
    ++member;
  }
  std::vector<std::string> rest;
  for (; member != full.end(); ++member) rest.emplace_back(member->key());
  EXPECT_EQ(rest, (std::vector<std::string>{"stopPrice", "trailingAmount", "trailingPercent", "trailStopPrice",
                                            "limitOffset", "parentId", "ocaGroup", "clientId",
                                            "placedByOtherClient"}));
  EXPECT_EQ(full.at("stopPrice").as_double(), 170.0);
  EXPECT_TRUE(full.at("trailingAmount").is_null());
  EXPECT_EQ(full.at("clientId").as_int64(), 0);
  EXPECT_EQ(full.at("placedByOtherClient").as_bool(), true);
  EXPECT_EQ(*platform::read_json(order_to_json(order, JsonStyle::compact)), boost::json::value(platform_form));
}

}  // namespace
}  // namespace vellix_core::types
