// Platform: the simulated DXtrade back end without any networking. It keeps the visitors'
// sessions, answers every REST route, and produces the push frames of the push channel: the
// initial state of a new connection, the reactions to requests, and the quote ticks.
// Not thread-safe: the server calls it from its one event-loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "sim/dxtrade/src/day_pnl.hpp"
#include "sim/dxtrade/src/http_call.hpp"
#include "sim/dxtrade/src/market.hpp"
#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

// How a cancel is carried out: as asked, overtaken by a fill, or taken and then lost.
enum class CancelMode { cancel, fill_instead, swallow };

// A fault for the push connections of `session`, or of every session when it is empty.
struct PushFault {
  std::string session;
  FaultKind kind = FaultKind::close_push;
};

// What came due on the platform's clock.
struct Timed {
  std::vector<PushOut> pushes;
  std::vector<PushFault> faults;
  std::vector<std::string> fired;  // the scripted faults that came due, by their scenario names
};

using SteadyClock = std::chrono::steady_clock;

// At most one ACCOUNT_METRICS per account this often, however fast the figures move.
inline constexpr std::chrono::milliseconds kMetricsInterval{250};

class Platform {
 public:
  // `clock` times the scripted faults and P&L points and bounds the metrics pushes.
  Platform(Scenario scenario, std::uint32_t seed,
           std::function<SteadyClock::time_point()> clock = [] { return SteadyClock::now(); });

  const Scenario& scenario() const { return scenario_; }

  // Every REST route: start page, login, account switch, user settings, orders, instruments,
  // quotes and short locates. `cancel`: how a cancel is carried out (a rule's).
  Handled handle(const HttpCall& call, CancelMode cancel = CancelMode::cancel);

  // The logged-in session that a request belongs to (by its session cookie), if any.
  std::optional<std::string> session_of(const HttpCall& call) const;

  // The envelope frames that a new push connection of `session` starts with.
  std::vector<std::string> initial_frames(const std::string& session);

  // One quote tick: for each session, the QUOTE frame of the symbols it subscribed to (and
  // every fifth tick their TRADE frame); with `push.quotesUnsubscribed`, every symbol for
  // every connection. Unwatched (no push connection open), only started quote scripts step,
  // but orders and protections are still worked: a stop placed by a client that has since
  // gone fills all the same, as on the platform.
  std::vector<PushOut> tick(bool watched = true);

  // The current account of a session (empty when unknown).
  std::string current_account(const std::string& session) const;

  // Whether step() has anything to do: scripted faults, a P&L timeline or a moving P&L.
  bool timed() const;
  // The scripted faults and P&L points that came due, and the metrics whose figures moved
  // since they were last pushed (each account's at most once per kMetricsInterval).
  Timed step();
  // A rule's fault on one session, right after its request was taken.
  std::vector<PushFault> fault_session(FaultKind kind, const std::string& session);

 private:
  struct Session {
    bool logged_in = false;
    std::string csrf;
    std::string account;
    std::vector<std::string> quotes;  // subscribed symbols, in subscription order
  };

  Handled start_page(const HttpCall& call);
  Handled login(const HttpCall& call);
  Handled switch_account(const std::string& session, const HttpCall& call);
  Handled user_settings(const HttpCall& call);
  Handled authenticated_route(const std::string& session, const HttpCall& call, CancelMode cancel);

  // platform_trading.cpp
  Handled prospective_metrics(const HttpCall& call);
  Handled place_order(const std::string& session, const HttpCall& call);
  Handled cancel_order(const HttpCall& call, CancelMode mode);
  Handled close_position(const std::string& session, const HttpCall& call);
  Handled set_protections(const std::string& session, const HttpCall& call);
  // After each quote step: triggers the stops the prices crossed, fills the triggered
  // stop-limits that became marketable, and closes positions whose protection was hit.
  std::vector<PushOut> work_orders();
  // A filled MARKET order of `quantity` (signed) added to the account's orders and applied.
  void market_fill(AccountSetup& account, const boost::json::object& instrument, double quantity,
                   std::string_view position_effect, std::int64_t now);
  Handled order_history(const std::string& session, const HttpCall& call);
  Handled suggest(const HttpCall& call);
  Handled instrument_info(const HttpCall& call);
  Handled subscribe_instruments(const std::string& session, const HttpCall& call);
  Handled subscribe_quotes(const std::string& session, const HttpCall& call);
  Handled short_locate(const std::string& session, const HttpCall& call, std::string_view action);

  AccountSetup* account(std::string_view id);
  const boost::json::object* instrument(std::string_view symbol) const;
  std::string accounts_frame(const std::string& current) const;
  std::string routes_frame() const;
  std::vector<std::string> account_frames(const AccountSetup& account) const;
  std::string session_cookie(const std::string& id, const HttpCall& call) const;
  std::int64_t now_ms() const;
  // The logged-in sessions ended (all of them, or only `session`); their ids.
  std::vector<std::string> expire_sessions(const std::string& session = "");
  // Every account's day P&L record, from its positions and the starting quotes.
  void start_day_pnl();
  DayPnl& day_pnl(const AccountSetup& account) { return pnl_[account.id].day; }

  // The figures of an account's metrics as last pushed, and the P&L record that moves them.
  struct AccountPnl {
    DayPnl day;
    double shown_open = 0.0;    // the record's unrealized P&L already in the metrics
    double shown_closed = 0.0;  // and its realized P&L
    std::optional<SteadyClock::time_point> pushed;
  };

  Scenario scenario_;
  Market market_;
  std::map<std::string, Session> sessions_;
  boost::json::object settings_;
  std::int64_t next_order_id_ = 7740001;
  std::int64_t next_locate_id_ = 5501;
  std::vector<boost::json::object> locates_;  // SHORT_LOCATE_ORDER wire records
  std::uint64_t ticks_ = 0;

  std::function<SteadyClock::time_point()> clock_;
  SteadyClock::time_point started_;
  std::optional<SteadyClock::time_point> first_login_;
  std::map<std::string, AccountPnl> pnl_;
  std::vector<bool> faults_done_;
  std::vector<bool> points_done_;
  std::optional<LoginRefusal> refusing_;  // set while logins are refused
  std::optional<int> refusals_left_;      // absent: refused until the end
};

}  // namespace dxtrade_sim
