// The JSON form of broker events: the case's name and its payload.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "broker/broker_event_json.hpp"
#include "platform/json.hpp"

namespace vellix_core::types {
namespace {

std::string compact(const boost::json::value& value) { return platform::write_json(value); }

TEST(BrokerEventToJson, CaseNameAndPayload) {
  namespace event = broker::event;
  struct Case {
    broker::BrokerEvent event;
    std::string json;
  };
  const Case cases[] = {
      {event::PriceUpdate{PriceQuote{1.5, std::nullopt, std::nullopt, std::nullopt, "A", std::nullopt}},
       R"({"event":"PriceUpdate","payload":{"quote":{"bid":1.5,"ask":null,"last":null,"time":null,"symbol":"A","delayed":null}}})"},
      {event::Heartbeat{}, R"({"event":"Heartbeat","payload":{}})"},
      {event::AccountSwitched{"ACC-2"}, R"({"event":"AccountSwitched","payload":{"account_id":"ACC-2"}})"},
      {event::Positions{"ACC-1", {}}, R"({"event":"Positions","payload":{"account_id":"ACC-1","positions":[]}})"},
      {event::DefaultRoutes{{{"ACC-1", {{"STOCK", "ROUTE-1"}}}}},
       R"({"event":"DefaultRoutes","payload":{"routes":{"ACC-1":{"STOCK":"ROUTE-1"}}}})"},
      {event::ConnectionHealth{event::ConnectionHealthState::Lost, "Connectivity lost"},
       R"({"event":"ConnectionHealth","payload":{"state":"Lost","text":"Connectivity lost"}})"},
      {event::Reconnecting{2, 2050, "connection refused"},
       R"({"event":"Reconnecting","payload":{"attempt":2,"next_attempt_ms":2050,"reason":"connection refused"}})"},
      {event::Reconciled{134000, {"order 15 CANCELED"}, "While disconnected (2 min 14 s): order 15 CANCELED"},
       R"({"event":"Reconciled","payload":{"gap_ms":134000,"changes":["order 15 CANCELED"],"summary":"While disconnected (2 min 14 s): order 15 CANCELED"}})"},
      {event::ReconnectStopped{"login failed: x"},
       R"({"event":"ReconnectStopped","payload":{"reason":"login failed: x"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(broker::to_json_value(c.event)), c.json);
}

}  // namespace
}  // namespace vellix_core::types
