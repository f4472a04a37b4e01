// What the screen knows: the AppState folded from broker events, plus what only a live screen
// needs: when each quote arrived, the health of the link, the symbols watched and subscribed,
// and the message log. Owned by the thread that owns the terminal; no locks.
//
//   ScreenState s("ibkr", std::move(session.state), config.tui.watchlist, now);
//   s.apply(std::move(event), now, wall);          // every broker event, as it arrives
//   s.link(now) == LinkState::connected;
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broker/broker_event.hpp"
#include "broker/state.hpp"
#include "state/candles.hpp"

namespace vellix_tui {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// After this long without news a quote is stale, and a DXtrade push channel that carried
// only heartbeats is degraded.
inline constexpr std::chrono::seconds kStaleAfter{30};

enum class LinkState { connected, degraded, disconnected };

enum class LogLevel { info, warning, error };

// A supervised session between attempts: the attempt about to be made, and when.
struct ReconnectWait {
  std::int64_t attempt = 1;
  SteadyTime next_at;
};

struct LogEntry {
  WallTime time;
  LogLevel level = LogLevel::info;
  std::string text;
  std::uint64_t number = 0;  // counts every line ever logged, so a line keeps it as old ones go
};

class ScreenState {
 public:
  ScreenState(std::string broker_name, vellix_core::state::AppState initial,
              std::vector<std::string> watchlist, SteadyTime now);

  // Folds one broker event; logs connection-health notices, order changes and fills
  // ("Filled BUY 100 AAPL @ 181.05 (order 12)"). A broken market data farm marks every quote
  // stale until it is OK again.
  void apply(vellix_core::broker::BrokerEvent event, SteadyTime now, WallTime wall);
  // The event channel closed: the data stays, marked stale, until a reconnect.
  void on_channel_closed(WallTime wall);
  // A fresh session replaces the state; watched symbols stay and are subscribed again.
  void on_reconnected(vellix_core::state::AppState fresh, SteadyTime now, WallTime wall);

  void log(LogLevel level, std::string text, WallTime wall);

  [[nodiscard]] LinkState link(SteadyTime now) const;
  [[nodiscard]] bool connected() const { return !disconnected_; }
  // Set while a supervisor is between attempts; the link is disconnected meanwhile.
  [[nodiscard]] const std::optional<ReconnectWait>& reconnecting() const { return reconnecting_; }

  // Watched symbols: those asked for (command line, configuration, the symbol prompt), then
  // every symbol with an open position, each once, in that order.
  [[nodiscard]] std::vector<std::string> watched_symbols() const;
  // Adds to the asked-for symbols; false when it was already there.
  bool watch(const std::string& symbol);
  // Takes a symbol off the asked-for ones; false when it was not asked for. One with an open
  // position stays watched through it.
  bool unwatch(const std::string& symbol);
  // A symbol the broker said it does not know: shown UNKNOWN rather than waiting for quotes.
  void mark_unknown(const std::string& symbol);
  [[nodiscard]] bool is_unknown(const std::string& symbol) const;
  // Watched symbols not yet subscribed in this session, now marked subscribed.
  [[nodiscard]] std::vector<std::string> take_unsubscribed();

  // The instrument's details: DXtrade's pushed instruments first, then those fetched.
  [[nodiscard]] std::optional<vellix_core::types::Instrument> instrument_of(
      const std::string& symbol) const;
  // True the first time a symbol's details are wanted and not known: fetch them then.
  bool want_details(const std::string& symbol);
  void store_details(const std::string& symbol, vellix_core::types::Instrument instrument);

  // The symbol's one-minute candles from its quotes (and the broker's bars); null before any.
  [[nodiscard]] const CandleSeries* candles_of(const std::string& symbol) const;
  // True the first time a symbol's bars of the day are wanted in this session: ask for them then.
  bool want_bars(const std::string& symbol);
  void store_bars(const std::string& symbol, const std::vector<vellix_core::types::Bar>& bars);

  [[nodiscard]] bool quote_is_stale(const std::string& symbol, SteadyTime now) const;
  [[nodiscard]] std::optional<SteadyTime> quote_arrival(const std::string& symbol) const;

  [[nodiscard]] const vellix_core::state::AppState& app() const { return app_; }
  [[nodiscard]] const std::string& broker_name() const { return broker_name_; }
  [[nodiscard]] const std::deque<LogEntry>& log_entries() const { return log_; }
  // Counts every change the screen could show; a frame is built only when it moved.
  [[nodiscard]] std::size_t revision() const { return revision_; }

 private:
  void note_order_changes(const std::vector<vellix_core::types::Order>& before, WallTime wall);
  void note_health(const vellix_core::broker::event::ConnectionHealth& health, WallTime wall);
  // The supervisor's events: the gap opens, an attempt failed, the gap closed, it gave up.
  void on_link_event(const vellix_core::broker::BrokerEvent& ev, SteadyTime now, WallTime wall);

  std::string broker_name_;
  vellix_core::state::AppState app_;
  std::vector<std::string> asked_symbols_;
  std::set<std::string> subscribed_;
  std::map<std::string, SteadyTime> quote_arrivals_;
  std::map<std::string, vellix_core::types::Instrument> fetched_details_;
  std::set<std::string> details_wanted_;
  std::map<std::string, CandleSeries> candles_;
  std::set<std::string> bars_wanted_;
  std::set<std::string> unknown_;
  SteadyTime last_data_;
  bool broker_link_lost_ = false;   // TWS's link to its servers (1100)
  bool heartbeat_missed_ = false;   // our connection's heartbeat unanswered
  std::set<std::string> broken_quote_farms_;
  bool disconnected_ = false;
  std::optional<ReconnectWait> reconnecting_;
  std::string last_reconnect_reason_;
  std::deque<LogEntry> log_;
  std::uint64_t logged_ = 0;
  std::size_t revision_ = 0;
};

// The id an order is known by on screen and in cancels: orderId, else orderChainId, else
// clientOrderId; empty when the broker gave none.
[[nodiscard]] std::string order_key(const vellix_core::types::Order& order);

// The symbol of a position: `symbol`, else the position code.
[[nodiscard]] std::string position_symbol(const vellix_core::types::Position& position);

}  // namespace vellix_tui
