#include "broker/broker_event_json.hpp"

#include <array>

#include "records/records_json_output.hpp"

namespace vellix_core::broker {

namespace {

namespace bj = boost::json;
using types::to_json_value;

// Indexed by case number, which broker_event.hpp keeps fixed.
constexpr std::array<std::string_view, std::variant_size_v<BrokerEvent>> kEventNames = {
    "Accounts",    "AccountSwitched",         "AccountMetrics",    "Orders",
    "Positions",   "Instruments",             "PriceUpdate",       "ShortLocateDestinations",
    "ShortLocateUpdate", "DefaultRoutes",     "Heartbeat",         "ConnectionHealth",
    "PositionPnl", "Reconnecting",            "Reconciled",        "ReconnectStopped"};

bj::value texts(const std::vector<std::string>& values) {
  bj::array array;
  for (const auto& value : values) array.emplace_back(value);
  return array;
}

bj::object payload(const event::Accounts& e) {
  return {{"accounts", to_json_value(e.accounts)},
          {"current", e.current ? to_json_value(*e.current) : bj::value(nullptr)}};
}
bj::object payload(const event::AccountSwitched& e) { return {{"account_id", e.account_id}}; }
bj::object payload(const event::AccountMetrics& e) {
  return {{"metrics", to_json_value(e.metrics)}, {"account_id", e.account_id}};
}
bj::object payload(const event::Orders& e) {
  return {{"account_id", e.account_id}, {"orders", to_json_value(e.orders)}};
}
bj::object payload(const event::Positions& e) {
  return {{"account_id", e.account_id}, {"positions", to_json_value(e.positions)}};
}
bj::object payload(const event::Instruments& e) { return {{"instruments", to_json_value(e.instruments)}}; }
bj::object payload(const event::PriceUpdate& e) { return {{"quote", to_json_value(e.quote)}}; }
bj::object payload(const event::ShortLocateDestinations& e) {
  return {{"destinations", texts(e.destinations)}};
}
bj::object payload(const event::ShortLocateUpdate& e) { return {{"request", to_json_value(e.request)}}; }
bj::object payload(const event::DefaultRoutes& e) {
  bj::object routes;
  for (const auto& [account, by_asset] : e.routes) {
    bj::object assets;
    for (const auto& [asset, route] : by_asset) assets.emplace(asset, route);
    routes.emplace(account, std::move(assets));
  }
  return {{"routes", std::move(routes)}};
}
bj::object payload(const event::Heartbeat&) { return {}; }
std::string_view subject_name(event::HealthSubject subject) {
  switch (subject) {
    case event::HealthSubject::server_link: return "server_link";
    case event::HealthSubject::market_data_farm: return "market_data_farm";
    case event::HealthSubject::historical_data_farm: return "historical_data_farm";
    case event::HealthSubject::security_definition_farm: return "security_definition_farm";
    case event::HealthSubject::heartbeat: return "heartbeat";
  }
  return "server_link";
}

bj::value number_or_null(const std::optional<double>& value) {
  return value ? bj::value(*value) : bj::value(nullptr);
}

// TWS's server link, the first subject there was, keeps its two-member payload.
bj::object payload(const event::ConnectionHealth& e) {
  bj::object out{{"state", e.state == event::ConnectionHealthState::Lost ? "Lost" : "Restored"},
                 {"text", e.text}};
  if (e.subject != event::HealthSubject::server_link) out.emplace("subject", subject_name(e.subject));
  if (!e.farm.empty()) out.emplace("farm", e.farm);
  return out;
}
bj::object payload(const event::PositionPnl& e) {
  return {{"account_id", e.account_id},         {"position_code", e.position_code},
          {"instrument_id", e.instrument_id},   {"quantity", e.quantity},
          {"daily", number_or_null(e.daily)},   {"unrealized", number_or_null(e.unrealized)},
          {"realized", number_or_null(e.realized)}, {"value", number_or_null(e.value)}};
}

bj::object payload(const event::Reconnecting& e) {
  return {{"attempt", e.attempt}, {"next_attempt_ms", e.next_attempt_ms}, {"reason", e.reason}};
}
bj::object payload(const event::Reconciled& e) {
  return {{"gap_ms", e.gap_ms}, {"changes", texts(e.changes)}, {"summary", e.summary}};
}
bj::object payload(const event::ReconnectStopped& e) { return {{"reason", e.reason}}; }

}  // namespace

std::string_view event_name(const BrokerEvent& event) { return kEventNames[event.index()]; }

bj::value to_json_value(const BrokerEvent& event) {
  bj::object line;
  line.emplace("event", event_name(event));
  line.emplace("payload", std::visit([](const auto& e) { return payload(e); }, event));
  return line;
}

}  // namespace vellix_core::broker
