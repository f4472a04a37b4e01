// The screen's side of the broker: forwards the session's events into the inbox, and runs
// every broker call (subscribing, searching, reconnecting) on a thread of its own, posting
// the answer to the inbox, so the terminal's thread never waits on the broker.
//
//   BrokerLink link(inbox, config);
//   link.attach(session.handle, stream);   // events now arrive as SessionEvent
//   link.subscribe({"AAPL"});              // returns at once; errors arrive as LogNote
//
// Threads it starts are detached: each ends when its call returns or its stream closes. At
// exit the program ends without waiting for a call that hangs (see app.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/inbox.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "trading/trading_rails.hpp"

namespace vellix_tui {

// The screen's session, at start-up and on every reconnect: on DXtrade its orders go out
// without the margin pre-check in front, a round trip that only delayed them.
vellix_core::Result<vellix_core::broker::BrokerSession> connect_screen(
    const vellix_core::config::Config& config);

class BrokerLink {
 public:
  BrokerLink(std::shared_ptr<Inbox> inbox, vellix_core::config::Config config);

  // A started session: its events are forwarded under a new session number, each handed to
  // the order check's book (`risk_feed`, when the session has one) on the way.
  void attach(std::shared_ptr<vellix_core::broker::BrokerHandle> handle,
              std::shared_ptr<vellix_core::broker::EventStream> stream,
              std::shared_ptr<vellix_core::broker::EventSink> risk_feed);
  [[nodiscard]] bool is_current(std::uint64_t session) const { return session == session_; }

  void subscribe(std::vector<std::string> symbols);
  // Cancels first, then resized exits, then orders (TIF DAY) and broker closes, one after the
  // other (run_outgoing); each answer becomes a log line ("Sent ...: answer", "Refused ...:
  // reason"), then SendAnswered{id}.
  void send(Outgoing outgoing, std::uint64_t id);
  // The positions as the broker reports them now, with the details of `symbols` (or of every
  // symbol held), as PositionsRead{token}.
  void read_positions(std::uint64_t token, std::vector<std::string> symbols, bool every_symbol);
  // One symbol's instrument details, as DetailsAnswer.
  void fetch_details(std::string symbol);
  // The symbol's bars of today, as BarsAnswer; a broker without them says nothing, so the
  // chart starts from the quotes; a failure is a warning line.
  void fetch_bars(std::string symbol);
  void search(std::string text);
  // Drops the old session and connects anew with the same configuration (on IBKR the same
  // client id, so earlier orders stay visible and cancellable). Ignored while one runs.
  // With a supervisor (set_supervised), its next attempt now instead, while it still makes
  // attempts; once it gave up, the connect anew above.
  void reconnect();
  // `try_now` asks the supervisor for its next attempt now; false once it has given up.
  void set_supervised(std::function<bool()> try_now) { try_now_ = std::move(try_now); }
  void reconnect_finished() { reconnecting_ = false; }
  [[nodiscard]] bool reconnecting() const { return reconnecting_; }

 private:
  void run_off_thread(std::function<void()> job);

  std::shared_ptr<Inbox> inbox_;
  vellix_core::config::Config config_;
  std::shared_ptr<vellix_core::broker::BrokerHandle> handle_;
  std::uint64_t session_ = 0;
  bool reconnecting_ = false;
  std::function<bool()> try_now_;
};

}  // namespace vellix_tui
