// Scenario: everything a test can script about the simulated platform, read from JSON. A
// scenario file is laid over the built-in one (sim/dxtrade/scenarios/default.json): objects merge
// member by member, any other value replaces the default's.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "sim/common/expected.hpp"

namespace dxtrade_sim {

using sim_common::Expected;
using sim_common::Failure;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A fault the platform can show its clients, at a scripted time or right after a request.
enum class FaultKind {
  expire_session,  // the session ends: every request is answered 401 until a new login
  close_push,      // the push connections are closed with a close handshake
  drop_push,       // the push connections' TCP connections are dropped
  silence_push,    // the push connections stay open and send nothing, pings unanswered
  refuse_login,    // logins are refused
};

// How a refused login is answered: as a wrong password, or as a user the platform no longer has.
enum class LoginRefusal { password, account_gone };

// A fault at a given time, counted from the first successful login (or from the start).
struct TimedFault {
  FaultKind kind = FaultKind::expire_session;
  std::chrono::milliseconds at{0};
  bool from_start = false;
  bool close_push = true;  // expire_session: the sessions' push connections close with them
  LoginRefusal refusal = LoginRefusal::password;  // refuse_login
  std::optional<int> times;  // refuse_login: this many logins; absent: every one from then on
};

// An account's figures set at a given time (a scripted P&L), clocked like a TimedFault.
struct PnlPoint {
  std::chrono::milliseconds at{0};
  bool from_start = false;
  std::string account;  // empty: the scenario's current account
  boost::json::object figures;  // metrics members and their new values
};

// A scripted answer or delay for requests of one route, in front of the platform's own.
struct RouteRule {
  std::string method;  // empty: any method
  std::string path;    // compared with the request path, query excluded
  int skip = 0;        // this many matching requests pass untouched first
  std::optional<int> times;  // then the rule applies this often; absent: always
  std::chrono::milliseconds delay{0};
  std::optional<int> status;  // set: answer this instead of the platform
  std::string content_type;
  std::string body;
  HeaderList headers;  // "{base}" and "{target}" in values are filled in
  std::vector<std::string> set_cookies;  // added to the answer, scripted or not
  bool close_connection = false;         // drop the connection without answering
  // Only on the cancel route: the order fills instead, and the cancel is answered as one that
  // came too late, so a client sees the fill race its cancel.
  bool fill_on_cancel = false;
  // Only on the cancel route: the cancel is answered as taken, and the order stays working
  // with nothing pushed, as if the platform had lost it.
  bool swallow_cancel = false;
  // Applied to the requesting session right after the platform took the request, before its
  // answer is written and its pushes are delivered (refuse_login excluded).
  std::optional<FaultKind> fault;
};

enum class UpgradeBehaviour { accept, refuse, redirect_loop, redirect_once, close_after_upgrade };

// One scripted push frame, sent after the initial state.
struct PushFrame {
  enum class Kind { text, binary, invalid_utf8, oversized, close, drop };
  Kind kind = Kind::text;
  std::string text;       // text and binary frames, as sent
  std::size_t size = 0;   // oversized: total frame length in bytes
  std::chrono::milliseconds delay{0};  // after the previous frame of the script
  std::optional<int> connection;       // only on the n-th push connection (from 1)
};

struct PushOptions {
  UpgradeBehaviour upgrade = UpgradeBehaviour::accept;
  std::optional<std::string> tracking_id;  // absent: a fresh UUID per connection
  bool tracking_frame = true;
  bool initial_state = true;
  std::chrono::milliseconds initial_delay{0};
  int heartbeat_seconds = 60;  // announced in the tracking frame; padding sent this often
  std::string padding = "X";
  std::chrono::milliseconds quote_interval{1000};  // zero: no quote ticks
  bool quotes_unsubscribed = false;  // true: every connection gets every symbol's quotes
  std::vector<PushFrame> frames;
};

struct AccountSetup {
  boost::json::object account;  // the wire form, pushed as it stands
  std::string id;               // the account's id as text
  boost::json::object metrics;
  boost::json::array positions;
  boost::json::array orders;
  boost::json::array history;  // extra final orders pushed on an order-history request
  boost::json::object routes;  // asset type -> route
};

struct Scenario {
  std::string username;
  std::string password;
  bool csrf_meta = true;
  std::optional<std::string> csrf_token;  // absent: random per visitor
  bool csrf_enforce = true;
  std::string session_cookie = "JSESSIONID";
  bool require_start_page_cookie = true;
  std::vector<std::string> start_page_cookies;
  std::vector<std::string> login_cookies;
  std::vector<std::string> switch_cookies;  // "{account}" is filled in
  std::vector<AccountSetup> accounts;
  std::string current_account;  // empty in the file: the first account
  bool announce_current_account = true;  // false: ACCOUNTS names no current account
  boost::json::array instruments;
  boost::json::array quotes;
  std::vector<std::string> short_locate_destinations;
  boost::json::object user_settings;
  std::vector<RouteRule> rules;
  PushOptions push;
  bool untrusted_certificate = false;
  bool gzip = false;  // gzip answers to clients that accept it
  // A filled order's stop loss or take profit nearer than this to the fill price is dropped
  // instead of set on the position, as the platform does with one too close to the market.
  double min_protection_distance = 0.0;
  // The day's P&L follows the fills and the quotes, pushed as ACCOUNT_METRICS when it changes.
  bool moving_pnl = false;
  std::vector<PnlPoint> pnl_timeline;
  std::vector<TimedFault> faults;
};

// The built-in scenario's JSON text.
std::string_view default_scenario_text();

// Reads a complete scenario document (no merging). Unknown members are errors, so that a
// misspelt key cannot silently leave a test without the behaviour it asked for.
Expected<Scenario> scenario_from_json(const boost::json::value& document);

// The built-in scenario with `overlay_text` (a JSON object; empty: none) laid over it.
Expected<Scenario> load_scenario(std::string_view overlay_text);

// The account text of an id value: a string's content, a number's JSON text.
std::string account_text(const boost::json::value& id);

}  // namespace dxtrade_sim
