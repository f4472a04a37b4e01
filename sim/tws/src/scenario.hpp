// Scenario: what the simulated TWS holds and how it misbehaves, read from JSON. A scenario
// file is laid over the built-in one (sim/tws/scenarios/default.json): objects merge member
// by member, any other value replaces the default's.
#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/common/expected.hpp"
#include "sim/tws/src/records.hpp"

namespace tws_sim {

using sim_common::Expected;
using sim_common::Failure;

struct ScriptedError {
  int code = 0;
  std::string text;
};

struct Behaviour {
  // Answer the handshake, then close before START_API is read.
  bool close_after_handshake = false;
  // START_API with one of these client ids gets error 326 and a close (ids held by another
  // live connection always do).
  std::set<long long> client_ids_in_use;
  // Per request name ("REQ_POSITIONS"...): answer with this error instead.
  std::map<std::string, ScriptedError, std::less<>> errors;
  // Per request name: never answer.
  std::set<std::string, std::less<>> silent;
};

// Market data: a deterministic script of ticks per subscribed symbol (see tick_script.hpp).
struct MarketDataScript {
  std::chrono::milliseconds tick_interval{250};
  // Symbols without a live subscription, with the code TWS refuses live data with (354 or
  // 10089); after REQ_MARKET_DATA_TYPE 3 (or 4) they get delayed data.
  std::map<std::string, int, std::less<>> not_subscribed;
  // Of those, the ones without delayed data either: 10168.
  std::set<std::string, std::less<>> no_delayed_data;
  // Symbols whose market is closed: bid and ask go out as -1 (last still moves).
  std::set<std::string, std::less<>> closed;
  // Per symbol, the last price of each step in place of the ten-cent cycle, so a test can
  // move the market through a stop; the book's clock steps it (see Book::advance).
  std::map<std::string, std::vector<double>, std::less<>> paths;

  const std::vector<double>* path_of(std::string_view symbol) const {
    const auto it = paths.find(symbol);
    return it == paths.end() ? nullptr : &it->second;
  }
};

// A connectivity notice (1100 lost, 1101 restored with data lost, 1102 restored) sent this
// long after START_API.
struct ConnectivityNotice {
  std::chrono::milliseconds after{0};
  int code = 0;
};

// An order TWS reports unasked, this long after START_API: one of this client's (placed by
// an earlier connection) or, for client id 0, any client's. Later steps of the same order
// carry its new state; `own_client` orders take the connecting client's id.
struct OrderPush {
  std::chrono::milliseconds after{0};
  Order order;
  bool own_client = false;
};

// A position TWS reports changed unasked (a fill of an order placed elsewhere), this long after
// START_API: the book takes it and a positions subscriber gets its POSITION_DATA.
struct PositionPush {
  std::chrono::milliseconds after{0};
  Position position;
};

// The account's P&L from this long after the stand-in's start on, in place of the figures
// worked out from the fills and the quotes.
struct PnlStep {
  std::chrono::milliseconds after{0};
  std::string account;
  PnL pnl;
};

// A fault of the stand-in itself, this long after its start: every socket dropped; a
// restart (every socket closed, connections refused for `down`); or a notice to every
// connected client (1100, 1101, 1102, or a data farm's 2103-2108, 2157, 2158 with its name).
struct Fault {
  enum class Kind { drop, restart, notice };
  std::chrono::milliseconds after{0};
  Kind kind = Kind::drop;
  std::chrono::milliseconds down{0};
  int code = 0;
  std::string farm;
};

struct Scenario {
  int max_server_version = 178;
  std::string connection_time;  // empty: the current New York time
  long long next_valid_id = 1;
  std::vector<std::string> managed_accounts;
  std::vector<Contract> symbols;
  std::vector<Position> positions;
  std::vector<Order> open_orders;
  std::map<std::string, AccountFigures, std::less<>> account_figures;
  std::map<std::string, PnL, std::less<>> pnl;
  std::chrono::milliseconds pnl_interval{0};  // zero: one P&L update per request
  // Figures that changed go out at most this often (TWS: about once a second).
  std::chrono::milliseconds pnl_update{1000};
  std::vector<PnlStep> pnl_timeline;
  std::vector<Fault> faults;  // in time order
  MarketDataScript market_data;
  std::vector<ConnectivityNotice> connectivity;
  std::vector<OrderPush> order_pushes;
  std::vector<PositionPush> position_pushes;
  Behaviour behaviour;

  // The first symbol-table entry for a symbol, if any.
  const Contract* find_symbol(std::string_view symbol) const;
};

std::string_view default_scenario_text();

// The built-in scenario with the overlay laid over it (empty overlay: the built-in one).
Expected<Scenario> load_scenario(std::string_view overlay_text);

}  // namespace tws_sim
