// AppState: everything a broker has reported, folded from BrokerEvents one at a time.
//
// Positions, orders and metrics are held for the current account only. Before a current
// account is known, account-bound positions and orders are buffered per account and applied
// when an Accounts event names the current account; the buffers hold data only while no
// current account is known. Metrics are cached per account so that switching back shows the
// last known figures at once. No locks: one thread owns a state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/broker_event.hpp"
#include "records/records.hpp"

namespace vellix_core::state {

class AppState {
 public:
  AppState() = default;

  // Folds one event into the state; never fails. With VELLIX_DEBUG set, writes "[state]" lines
  // to standard error.
  void apply(broker::BrokerEvent event);

  std::optional<std::string> current_account_id() const;
  // True for an empty id, when no account is current, or when `account_id` is the current one.
  bool is_current_account(std::string_view account_id) const;

  std::optional<types::AccountMetrics> metrics;
  std::vector<types::Account> accounts;
  std::vector<types::Position> positions;
  std::vector<types::Order> orders;
  std::vector<types::Instrument> instruments;
  std::string connection_status = "Disconnected";
  std::vector<std::string> short_locate_destinations;
  std::vector<types::ShortLocateRequest> short_locates;
  std::optional<types::Account> current_account;
  std::map<std::string, types::PriceQuote> quotes;
  std::map<std::string, types::AccountMetrics> metrics_cache;
  broker::event::RouteMap default_routes;
  std::map<std::string, std::vector<types::Position>> buffered_positions;
  std::map<std::string, std::vector<types::Order>> buffered_orders;
  // The day's P&L of the current account's positions, by position code.
  std::map<std::string, broker::event::PositionPnl> position_pnl;
  bool connected = false;

 private:
  void on(broker::event::Accounts&& e);
  void on(broker::event::AccountSwitched&& e);
  void on(broker::event::AccountMetrics&& e);
  void on(broker::event::Orders&& e);
  void on(broker::event::Positions&& e);
  void on(broker::event::Instruments&& e);
  void on(broker::event::PriceUpdate&& e);
  void on(broker::event::ShortLocateDestinations&& e);
  void on(broker::event::ShortLocateUpdate&& e);
  void on(broker::event::DefaultRoutes&& e);
  void on(broker::event::Heartbeat&& e);
  void on(broker::event::ConnectionHealth&& e);
  void on(broker::event::PositionPnl&& e);
  void on(broker::event::Reconnecting&& e);
  void on(broker::event::Reconciled&& e);
  void on(broker::event::ReconnectStopped&& e);
};

}  // namespace vellix_core::state
