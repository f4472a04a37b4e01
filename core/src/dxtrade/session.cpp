// connect(): every step from the start page to a ready BrokerSession. The first failure ends
// it, and whatever it had opened is released with the error.
#include "dxtrade/session.hpp"

#include <chrono>
#include <thread>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "base/debug.hpp"
#include "broker/live_account_guard.hpp"
#include "dxtrade/auth.hpp"
#include "dxtrade/csrf.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/login_answer.hpp"
#include "dxtrade/request_answer.hpp"
#include "dxtrade/ws.hpp"
#include "platform/json.hpp"

namespace vellix_core::dxtrade {

namespace {

using platform::HttpMethod;

// Opens a broker session by a fixed chain of HTTP and push steps, each feeding the next. One
// cookie jar runs through the chain: the start page and login fill it, and the push handshake and
// later requests send it. The handshake yields the account state from which the target account,
// the live-account guard and the stock route are worked out. Only at the end are client, jar,
// state and connection moved into the session. This constant is the wait between an account switch
// and the next look at the state.
constexpr auto kSwitchSettle = std::chrono::seconds(2);

std::string trim_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

Result<std::string> load_secret(const char* user) {
  auto entry = config::get_entry(user);
  if (!entry) {
    return Error::config(fmt::format("Failed to load {} from keyring: {}", user, entry.error().text()),
                         entry.error().cause());
  }
  auto secret = entry->get_secret();
  if (!secret) {
    return Error::config(fmt::format("Failed to load {} from keyring: {}", user, secret.error().text()),
                         secret.error().cause());
  }
  return std::move(*secret);
}

std::string login_body(std::string_view username, std::string_view password) {
  // Members in name order, as the platform's client writes them.
  std::string body = "{\"password\":";
  platform::append_json_string(body, password);
  body += ",\"username\":";
  platform::append_json_string(body, username);
  body += '}';
  return body;
}

// Looks up account, then asset type, with find, because operator[] would insert and cannot be used
// on the const state. Either one missing gives nullopt.
std::optional<std::string> stock_route(const state::AppState& state, const std::string& account_id) {
  auto account = state.default_routes.find(account_id);
  if (account == state.default_routes.end()) return std::nullopt;
  auto route = account->second.find("STOCK");
  if (route == account->second.end()) return std::nullopt;
  return route->second;
}

// Makes sure orders have a default stock route; never fails the connection.
std::optional<std::string> ensure_default_stock_route(const platform::HttpClient& http,
                                                      const std::string& base_url,
                                                      const std::string& csrf_token,
                                                      const auth::CookieJar& jar,
                                                      const state::AppState& state,
                                                      const std::optional<std::string>& target) {
  auto current = state.current_account_id();
  std::optional<std::string> route = current ? stock_route(state, *current) : std::nullopt;
  if (debug_enabled()) debug::print_line("[connect] default_stock_route={}", debug::form(route));
  // An existing route of the current account is returned untouched; without a target there is no
  // account to write a setting for.
  if (route || !target) return route;

  // The target's own known route wins over the fallback. For target "A1" without one, the body
  // becomes {"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}}.
  std::string to_set = stock_route(state, *target).value_or("SMART");
  boost::json::object settings;
  settings[fmt::format("DEFAULT_ORDER_ROUTE_{} STOCK", *target)] = to_set;
  boost::json::object body_object;
  body_object["settings"] = std::move(settings);
  std::string body = platform::write_json(body_object);
  std::string url = base_url + "/api/userSettings";
  if (debug_enabled()) debug::print_line("[connect] Setting missing stock route: PUT {} body={}", url, body);

  auto headers = auth::route_setting_headers(csrf_token, jar);
  auto put = http.send({HttpMethod::Put, url, headers, body});
  if (put.ok()) {
    if (debug_enabled()) {
      debug::print_line("[connect] userSettings response: {}", debug::cut_chars(put.response().body, 200));
    }
    return to_set;
  }
  if (debug_enabled()) {
    debug::print_line("[connect] userSettings PUT failed (will retry with POST): {}", put.description());
  }
  // The same URL, headers and body go out again; only the method differs from the failed PUT.
  auto post = http.send({HttpMethod::Post, url, headers, body});
  if (post.ok()) {
    if (debug_enabled()) {
      debug::print_line("[connect] userSettings POST response: {}", debug::cut_chars(post.response().body, 200));
    }
    return to_set;
  }
  // Printed even with debugging off, because the connection goes ahead without a route and the
  // user would otherwise not learn why.
  debug::print_line("[connect] WARNING: Could not set default stock route: {}. Orders may be rejected.",
                    post.description());
  debug::write_line("[connect] Set the default STOCK route to SMART in the Didarizo web UI to fix this.");
  return std::nullopt;
}

// The live-account guard, after the facts it needs: a platform that sent no account state is
// a timing fault, not a live account, and a refusal must not point the trader at allow_live.
Result<void> check_account_state(const ws::Handshake& hs, const config::Config& config,
                                 const SessionTiming& timing) {
  if (!config.account.allow_live && !hs.state.current_account) {
    if (!hs.accounts_seen && hs.channel_ended) {
      return Error::websocket("The push channel ended before the platform sent its account list",
                              Error::Cause::disconnected);
    }
    if (!hs.accounts_seen) {
      return Error::websocket(fmt::format("The platform sent no account list within {}",
                                          describe_wait(timing.collection.deadline)),
                              Error::Cause::timed_out);
    }
    return Error::websocket("The platform's account list named no current account: set the account's id "
                            "under [account] to choose one",
                            Error::Cause::malformed);
  }
  return broker::check_live_account(hs.state.current_account, config.account.allow_live);
}

}  // namespace

bool debug_enabled() noexcept {
  // A function-local static is initialised on the first call, even with several threads, so later
  // changes to the variable have no effect.
  static const bool on = debug::env_flag_set();
  return on;
}

Result<broker::BrokerSession> connect(const config::Config& config) { return connect(config, SessionTiming{}); }

Result<broker::BrokerSession> connect(const config::Config& config, const SessionTiming& timing,
                                      PreCheck pre_check) {
  auto http = platform::HttpClient::create(auth::session_client_options(timing.answer_timeout));
  if (!http) return std::move(http).error();
  const std::string base_url = trim_trailing_slashes(config.broker.base_url);

  auto username = load_secret("username");
  if (!username) return std::move(username).error();
  auto password = load_secret("password");
  if (!password) return std::move(password).error();

  // Start page: the first cookies and the CSRF token.
  auth::CookieJar jar;
  auto start_page = http->send({HttpMethod::Get, base_url, auth::start_page_headers(), std::nullopt});
  if (!start_page.ok()) return request_error(*http, start_page);
  jar.merge_from_response(start_page.response());
  const std::string csrf_token = scrape_csrf_token(start_page.response().body);

  auto login = http->send({HttpMethod::Post, base_url + "/api/auth/login", auth::login_headers(base_url, jar),
                           login_body(*username, *password)});
  if (!login.ok()) return request_error(*http, login);
  VX_TRY(take_login_answer(login.response(), jar));

  auto hs = ws::handshake(base_url, jar.to_header_string(), timing.collection);
  if (!hs) return std::move(hs).error();

  // The configured account, else the one the platform calls current.
  std::optional<std::string> target = config.account.id;
  if (!target) target = hs->state.current_account_id();
  if (target) {
    const bool changes = hs->state.current_account_id() != target;
    VX_TRY(auth::switch_account(*http, base_url, csrf_token, *target, jar));
    std::this_thread::sleep_for(kSwitchSettle);
    if (changes) {
      hs->connection->close();
      hs = ws::handshake(base_url, jar.to_header_string(), timing.collection);
      if (!hs) return std::move(hs).error();
    }
  }

  VX_TRY(check_account_state(*hs, config, timing));

  auto route = ensure_default_stock_route(*http, base_url, csrf_token, jar, hs->state, target);

  auto book = std::make_shared<PushBook>();
  book->seed(hs->state);
  DxTradeHandleParts parts{
      base_url,
      csrf_token,
      hs->tracking_id,
      std::move(route),
      std::move(*http),
      std::move(jar),
      config.account.id ? config.account.id : hs->state.current_account_id(),
      config.account.allow_live,
      book,
      pre_check,
  };
  broker::BrokerSession session;
  session.state = std::move(hs->state);
  session.handle = std::make_shared<DxTradeHandle>(std::move(parts));
  session.streamer = std::make_unique<ws::DxTradeStreamer>(std::move(hs->connection), ws::kPushReadTimeout,
                                                        std::move(book));
  return session;
}

}  // namespace vellix_core::dxtrade
