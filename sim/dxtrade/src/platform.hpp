// Platform: the simulated DXtrade back end without any networking. It keeps the visitors'
// sessions, answers every REST route, and produces the push frames of the push channel: the
// initial state of a new connection, the reactions to requests, and the quote ticks.
// Not thread-safe: the server calls it from its one event-loop thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "sim/dxtrade/src/http_call.hpp"
#include "sim/dxtrade/src/market.hpp"
#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

class Platform {
 public:
  Platform(Scenario scenario, std::uint32_t seed);

  const Scenario& scenario() const { return scenario_; }

  // Every REST route: start page, login, account switch, user settings, orders, instruments,
  // quotes and short locates. `fill_on_cancel`: a cancel fills its order instead (a rule's).
  Handled handle(const HttpCall& call, bool fill_on_cancel = false);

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
  Handled authenticated_route(const std::string& session, const HttpCall& call, bool fill_on_cancel);

  // platform_trading.cpp
  Handled prospective_metrics(const HttpCall& call);
  Handled place_order(const std::string& session, const HttpCall& call);
  Handled cancel_order(const HttpCall& call, bool fill_instead);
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

  Scenario scenario_;
  Market market_;
  std::map<std::string, Session> sessions_;
  boost::json::object settings_;
  std::int64_t next_order_id_ = 7740001;
  std::int64_t next_locate_id_ = 5501;
  std::vector<boost::json::object> locates_;  // SHORT_LOCATE_ORDER wire records
  std::uint64_t ticks_ = 0;
};

}  // namespace dxtrade_sim
