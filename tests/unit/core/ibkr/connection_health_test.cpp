// Which TWS notices are connection health, of what, and naming which farm; everything else
// (order warnings, other farm codes) is not.
#include "ibkr/connection_health.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace event = vellix_core::broker::event;
using State = event::ConnectionHealthState;
using Subject = event::HealthSubject;

TEST(ConnectionHealthFrom, ServerLinkAndFarmNoticesAsTwsSendsThem) {
  struct Case {
    int code;
    std::string text;
    std::optional<State> state;  // none: not connection health
    Subject subject = Subject::server_link;
    std::string farm{};
  };
  const std::vector<Case> cases = {
      {1100, "Connectivity between IB and Trader Workstation has been lost.", State::Lost},
      {1102, "Connectivity between IB and Trader Workstation has been restored - data maintained.", State::Restored},
      {2103, "Market data farm connection is broken:usfarm", State::Lost, Subject::market_data_farm, "usfarm"},
      {2104, "Market data farm connection is OK:usfarm", State::Restored, Subject::market_data_farm, "usfarm"},
      {2105, "HMDS data farm connection is broken:ushmds", State::Lost, Subject::historical_data_farm, "ushmds"},
      {2106, "HMDS data farm connection is OK:ushmds", State::Restored, Subject::historical_data_farm, "ushmds"},
      {2107, "A historical data farm connection has become inactive but should be available upon demand.",
       State::Restored, Subject::historical_data_farm, ""},
      {2108, "Market data farm connection is inactive but should be available upon demand.usopt", State::Restored,
       Subject::market_data_farm, "usopt"},
      {2157, "Sec-def data farm connection is broken:secdefil", State::Lost, Subject::security_definition_farm,
       "secdefil"},
      {2158, "Sec-def data farm connection is OK:secdefnj", State::Restored, Subject::security_definition_farm,
       "secdefnj"},
      {2109, "Order Event Warning: Attribute \"Outside Regular Trading Hours\" is ignored", std::nullopt},
      {2110, "Connectivity between Trader Workstation and server is broken. It will be restored automatically.",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto health = vellix_core::ibkr::connection_health_from({-1, c.code, c.text, ""});
    ASSERT_EQ(health.has_value(), c.state.has_value());
    if (!health) continue;
    EXPECT_EQ(health->state, *c.state);
    EXPECT_EQ(health->subject, c.subject);
    EXPECT_EQ(health->farm, c.farm);
    EXPECT_EQ(health->text, c.text);
  }
}

}  // namespace
