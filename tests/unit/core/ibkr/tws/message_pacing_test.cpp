// The lane each request waits in under TWS's message rate: placing and cancelling orders
// ahead of everything else, read from the encoded frames themselves.
#include <gtest/gtest.h>

#include <string>

#include "ibkr/tws/message_pacing.hpp"
#include "ibkr/tws/requests.hpp"

namespace tws = vellix_core::ibkr::tws;
using vellix_core::PaceLane;

namespace {

TEST(MessagePacing, OrdersGoInTheFirstLaneEverythingElseInTheSecond) {
  tws::Order order;
  order.action = "BUY";
  order.total_quantity = 1;
  order.order_type = "MKT";
  const auto aapl = tws::stock_contract("AAPL");
  const struct {
    const char* what;
    std::string frame;
    PaceLane lane;
  } cases[] = {
      {"place order", tws::request::place_order(7, aapl, order, 176).value(), PaceLane::first},
      {"cancel order", tws::request::cancel_order(7, "", 176).value(), PaceLane::first},
      {"market data", tws::request::market_data(31, aapl).value(), PaceLane::second},
      {"cancel market data", tws::request::cancel_market_data(31), PaceLane::second},
      {"positions", tws::request::positions(), PaceLane::second},
      {"open orders", tws::request::all_open_orders(), PaceLane::second},
      {"contract details (id 9, not 3)", tws::request::contract_details(3, aapl, 176).value(), PaceLane::second},
      {"a cut frame", std::string("\0\0", 2), PaceLane::second},
  };
  for (const auto& c : cases) EXPECT_EQ(tws::message_lane(c.frame), c.lane) << c.what;
}

}  // namespace
