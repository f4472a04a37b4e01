// BrokerEvent: one update from a broker, moved whole from an adapter thread to the consumer.
//
// A std::variant whose alternative index is the case number (visible in diagnostics), so
// the order of the alternatives below must not change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "records/records.hpp"

namespace vellix_core::broker {

namespace event {

struct Accounts {
  std::vector<types::Account> accounts;
  std::optional<types::Account> current;
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  types::AccountMetrics metrics;
  std::string account_id;
};
struct Orders {
  std::string account_id;
  std::vector<types::Order> orders;
};
struct Positions {
  std::string account_id;
  std::vector<types::Position> positions;
};
struct Instruments {
  std::vector<types::Instrument> instruments;
};
struct PriceUpdate {
  types::PriceQuote quote;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
  types::ShortLocateRequest request;
};
// Default order routes by account id, then by asset type.
using RouteMap = std::map<std::string, std::map<std::string, std::string>>;
struct DefaultRoutes {
  RouteMap routes;
};
struct Heartbeat {};
// The health of the link to the market: TWS's notices that its connectivity with the exchange
// servers was lost (1100) or restored (1101, 1102), that one of its data farms broke or is OK
// again (2103 to 2108, 2157, 2158; "inactive but available on demand" counts as OK), and the
// heartbeat of our own connection going unanswered and answered again. `text` is the broker's
// words, or ours for the heartbeat.
enum class ConnectionHealthState { Lost, Restored };
enum class HealthSubject { server_link, market_data_farm, historical_data_farm, security_definition_farm, heartbeat };
struct ConnectionHealth {
  ConnectionHealthState state = ConnectionHealthState::Restored;
  std::string text;
  HealthSubject subject = HealthSubject::server_link;
  std::string farm{};  // the farm a farm notice names ("usfarm"); empty otherwise
};
// The day's P&L of one position of `account_id` as the broker reports it (IBKR's per-position
// P&L); figures the broker left unset are none.
struct PositionPnl {
  std::string account_id;
  std::string position_code;  // as in the position's key (IBKR: the symbol)
  std::string instrument_id;  // as in the position's key (IBKR: the contract id)
  double quantity = 0.0;
  std::optional<double> daily;
  std::optional<double> unrealized;
  std::optional<double> realized;
  std::optional<double> value;
};

// Beside the broker's own events: what a supervised session (connect/supervisor.hpp) says of
// its link. Only a supervisor sends these; a plain session's stream simply ends.
//
// The link is down: the next attempt, and how long until it. Sent when the link is lost and
// after each attempt that failed; `reason` is the loss or the failed attempt's error.
struct Reconnecting {
  std::int64_t attempt = 1;
  std::int64_t next_attempt_ms = 0;
  std::string reason;
};
// Connected again, the state rebuilt from a fresh snapshot: what changed during the gap, one
// line each ("order 12 FILLED 100 AAPL @ 181.05"), and the whole as one line for people.
struct Reconciled {
  std::int64_t gap_ms = 0;
  std::vector<std::string> changes;
  std::string summary;
};
// No more attempts: a refused login, a session refused right after it, or too many re-logins.
struct ReconnectStopped {
  std::string reason;
};

}  // namespace event

using BrokerEvent = std::variant<event::Accounts,                 // 0
                                 event::AccountSwitched,          // 1
                                 event::AccountMetrics,           // 2
                                 event::Orders,                   // 3
                                 event::Positions,                // 4
                                 event::Instruments,              // 5
                                 event::PriceUpdate,              // 6
                                 event::ShortLocateDestinations,  // 7
                                 event::ShortLocateUpdate,        // 8
                                 event::DefaultRoutes,            // 9
                                 event::Heartbeat,                // 10
                                 event::ConnectionHealth,         // 11
                                 event::PositionPnl,              // 12
                                 event::Reconnecting,             // 13
                                 event::Reconciled,               // 14
                                 event::ReconnectStopped>;        // 15

}  // namespace vellix_core::broker
