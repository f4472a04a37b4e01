// DXtrade push messages turned into broker events and folded into an AppState.
#include "dxtrade/push_events.hpp"

#include "base/debug.hpp"
#include "dxtrade/push_debug.hpp"
#include "platform/json.hpp"

namespace vellix_core::dxtrade::types {

// Push messages become broker events through the header's for_each_broker_event, which either
// fills a list or feeds an AppState directly. A message of unknown type yields no event, only a
// debug line with its body cut to 200 characters.
void report_unhandled(const message::Unknown& unknown) {
  if (!debug_enabled()) return;
  const std::string body = platform::write_json(unknown.body);
  debug::print_line("[ws] Unhandled message type={} body={}", unknown.message_type, debug::cut_chars(body, 200));
}

std::vector<broker::BrokerEvent> into_broker_events(DxTradeMessage&& message) {
  std::vector<broker::BrokerEvent> events;
  for_each_broker_event(std::move(message), [&events](broker::BrokerEvent&& event) { events.push_back(std::move(event)); });
  return events;
}

}  // namespace vellix_core::dxtrade::types

namespace vellix_core::dxtrade::ws {

void apply_message(state::AppState& state, types::DxTradeMessage&& message) {
  // Each event is applied before the next is built, so later ones meet the updated state.
  types::for_each_broker_event(std::move(message),
                               [&state](broker::BrokerEvent&& event) { state.apply(std::move(event)); });
}

}  // namespace vellix_core::dxtrade::ws
