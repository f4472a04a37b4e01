// Platform: sessions, login, account switch, user settings and the push channel's content.
#include "sim/dxtrade/src/platform.hpp"

#include <chrono>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/json_text.hpp"
#include "sim/dxtrade/src/random.hpp"

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

constexpr std::string_view route_prefix = "DEFAULT_ORDER_ROUTE_";

std::string fill_account(std::string_view text, std::string_view account) {
  std::string out(text);
  for (std::size_t at = out.find("{account}"); at != std::string::npos; at = out.find("{account}", at)) {
    out.replace(at, 9, account);
    at += account.size();
  }
  return out;
}

std::string start_page_html(bool with_meta, std::string_view token) {
  std::string meta;
  if (with_meta) meta = fmt::format("  <meta name=\"csrf\" content=\"{}\">\n", token);
  return fmt::format(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
      "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "  <title>DXtrade</title>\n{}"
      "  <link rel=\"stylesheet\" href=\"/static/app.css\">\n</head>\n"
      "<body>\n  <div id=\"root\"></div>\n  <script src=\"/static/app.js\"></script>\n</body>\n</html>\n",
      meta);
}

}  // namespace

Platform::Platform(Scenario scenario, std::uint32_t seed, std::function<SteadyClock::time_point()> clock)
    : scenario_(std::move(scenario)),
      market_(scenario_.quotes, seed),
      settings_(scenario_.user_settings),
      clock_(std::move(clock)),
      started_(clock_()),
      faults_done_(scenario_.faults.size(), false),
      points_done_(scenario_.pnl_timeline.size(), false) {
  start_day_pnl();
}

std::int64_t Platform::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

AccountSetup* Platform::account(std::string_view id) {
  for (auto& a : scenario_.accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

std::string Platform::session_cookie(const std::string& id, const HttpCall& call) const {
  return fmt::format("{}={}; Path=/; HttpOnly{}", scenario_.session_cookie, id, call.tls ? "; Secure" : "");
}

std::optional<std::string> Platform::session_of(const HttpCall& call) const {
  auto id = call.cookie(scenario_.session_cookie);
  if (!id) return std::nullopt;
  auto it = sessions_.find(*id);
  if (it == sessions_.end() || !it->second.logged_in) return std::nullopt;
  return *id;
}

std::string Platform::current_account(const std::string& session) const {
  auto it = sessions_.find(session);
  return it == sessions_.end() ? std::string{} : it->second.account;
}

Handled Platform::handle(const HttpCall& call, CancelMode cancel) {
  if (call.path == "/" || call.path.empty()) {
    if (call.method != "GET") return {error_answer(405, "METHOD_NOT_ALLOWED", "Use GET"), {}};
    return start_page(call);
  }
  if (call.path == "/api/auth/login") {
    if (call.method != "POST") return {error_answer(405, "METHOD_NOT_ALLOWED", "Use POST"), {}};
    return login(call);
  }
  if (call.path.rfind("/api/", 0) != 0) return {error_answer(404, "NOT_FOUND", "No such page"), {}};

  auto session = session_of(call);
  if (!session) return {error_answer(401, "SESSION_EXPIRED", "Not logged in or session expired"), {}};
  if (call.method != "GET" && scenario_.csrf_enforce) {
    auto token = call.header("X-CSRF-Token");
    if (!token || *token != sessions_.at(*session).csrf) {
      return {error_answer(403, "CSRF_TOKEN_INVALID", "Missing or invalid CSRF token"), {}};
    }
  }
  return authenticated_route(*session, call, cancel);
}

Handled Platform::authenticated_route(const std::string& session, const HttpCall& call, CancelMode cancel) {
  const std::string& p = call.path;
  const std::string& m = call.method;
  auto allowed = [&](std::string_view method) { return m == method; };
  Handled wrong_method{error_answer(405, "METHOD_NOT_ALLOWED", "Method not allowed here"), {}};

  if (p == "/api/accounts/switch") return allowed("POST") ? switch_account(session, call) : wrong_method;
  if (p == "/api/userSettings") {
    return (m == "GET" || m == "PUT" || m == "POST") ? user_settings(call) : wrong_method;
  }
  if (p == "/api/prospectiveMetrics/orders/single") return allowed("POST") ? prospective_metrics(call) : wrong_method;
  if (p == "/api/orders/single") return allowed("POST") ? place_order(session, call) : wrong_method;
  if (p == "/api/orders/cancel") return allowed("DELETE") ? cancel_order(call, cancel) : wrong_method;
  if (p == "/api/positions/close") return allowed("POST") ? close_position(session, call) : wrong_method;
  if (p == "/api/positions/protections") return allowed("POST") ? set_protections(session, call) : wrong_method;
  if (p == "/api/orders/historyToOrders") return allowed("POST") ? order_history(session, call) : wrong_method;
  if (p == "/api/suggest") return allowed("GET") ? suggest(call) : wrong_method;
  if (p == "/api/instruments/info") return allowed("GET") ? instrument_info(call) : wrong_method;
  if (p == "/api/instruments/subscribeInstrumentSymbols") {
    return allowed("PUT") ? subscribe_instruments(session, call) : wrong_method;
  }
  if (p == "/api/marketdata") return allowed("PUT") ? subscribe_quotes(session, call) : wrong_method;
  if (p == "/api/shortlocate/issue") return allowed("POST") ? short_locate(session, call, "issue") : wrong_method;
  if (p == "/api/shortlocate/accept") return allowed("POST") ? short_locate(session, call, "accept") : wrong_method;
  if (p == "/api/shortlocate/decline") return allowed("POST") ? short_locate(session, call, "decline") : wrong_method;
  return {error_answer(404, "NOT_FOUND", "No such API route"), {}};
}

Handled Platform::start_page(const HttpCall& call) {
  Handled out;
  HttpAnswer& answer = out.answer;
  auto existing = call.cookie(scenario_.session_cookie);
  std::string id;
  if (existing && sessions_.count(*existing)) {
    id = *existing;
  } else {
    // A first visit gets an anonymous session, which login later replaces.
    id = random_hex(16);
    Session visitor;
    visitor.csrf = !scenario_.csrf_meta ? std::string{} : scenario_.csrf_token ? *scenario_.csrf_token : uuid_v4();
    sessions_.emplace(id, visitor);
    answer.set_cookies.push_back(session_cookie(id, call));
  }
  for (const auto& c : scenario_.start_page_cookies) answer.set_cookies.push_back(c);
  answer.content_type = "text/html;charset=UTF-8";
  answer.body = start_page_html(scenario_.csrf_meta, sessions_.at(id).csrf);
  answer.headers.emplace_back("Cache-Control", "no-store");
  return out;
}

Handled Platform::login(const HttpCall& call) {
  auto visitor = call.cookie(scenario_.session_cookie);
  auto found = visitor ? sessions_.find(*visitor) : sessions_.end();
  if (scenario_.require_start_page_cookie && found == sessions_.end()) {
    return {error_answer(403, "SESSION_REQUIRED", "Open the start page before logging in"), {}};
  }
  boost::system::error_code ec;
  json::value body = json::parse(call.body, ec);
  const json::object* fields = !ec && body.is_object() ? &body.get_object() : nullptr;
  const json::value* user = fields ? fields->if_contains("username") : nullptr;
  const json::value* pass = fields ? fields->if_contains("password") : nullptr;
  if (user == nullptr || pass == nullptr || !user->is_string() || !pass->is_string()) {
    return {error_answer(400, "BAD_REQUEST", "Expected {\"username\":..,\"password\":..}"), {}};
  }
  std::optional<LoginRefusal> refusal;
  if (refusing_) {
    refusal = refusing_;
    if (refusals_left_ && --*refusals_left_ == 0) refusing_.reset();
  } else if (user->get_string() != scenario_.username || pass->get_string() != scenario_.password) {
    refusal = LoginRefusal::password;
  }
  if (refusal) {
    const bool gone = *refusal == LoginRefusal::account_gone;
    json::object info{{"successful", false},
                      {"errorCode", gone ? "USER_NOT_FOUND" : "INVALID_CREDENTIALS"},
                      {"message", gone ? "User not found" : "Invalid username or password"},
                      {"passwordExpired", false}};
    return {json_answer(200, json::object{{"loginInfoTO", info}}), {}};
  }
  if (!first_login_) first_login_ = clock_();

  // Logging in replaces the anonymous session id, as servlet containers do, and keeps the
  // CSRF token that the start page showed.
  Session session;
  session.logged_in = true;
  session.account = scenario_.current_account;
  if (found != sessions_.end()) {
    session.csrf = found->second.csrf;
    sessions_.erase(found);
  } else {
    session.csrf = !scenario_.csrf_meta ? std::string{} : scenario_.csrf_token ? *scenario_.csrf_token : uuid_v4();
  }
  std::string id = random_hex(16);
  sessions_.emplace(id, session);

  json::object info{{"successful", true},
                    {"errorCode", nullptr},
                    {"message", nullptr},
                    {"passwordExpired", false}};
  Handled out{json_answer(200, json::object{{"loginInfoTO", info}, {"userLogin", scenario_.username}}), {}};
  out.answer.set_cookies.push_back(session_cookie(id, call));
  for (const auto& c : scenario_.login_cookies) out.answer.set_cookies.push_back(c);
  return out;
}

Handled Platform::switch_account(const std::string& session, const HttpCall& call) {
  auto id = call.query_param("accountId");
  AccountSetup* target = id ? account(*id) : nullptr;
  if (target == nullptr) {
    return {error_answer(400, "ACCOUNT_NOT_FOUND", fmt::format("No account {}", id.value_or(""))), {}};
  }
  sessions_.at(session).account = target->id;
  Handled out{json_answer(200, json::object{{"currentAccountId", target->id}}), {}};
  for (const auto& c : scenario_.switch_cookies) out.answer.set_cookies.push_back(fill_account(c, target->id));

  // Open push connections of this session hear of the switch and get the new account's state.
  const json::value& wire_id = target->account.at("id");
  out.pushes.push_back({session, envelope_frame("ACCOUNT_SWITCHED", wire_id, json::object{{"accountId", target->id}}), {}});
  out.pushes.push_back({session, accounts_frame(target->id), {}});
  for (auto& frame : account_frames(*target)) out.pushes.push_back({session, std::move(frame), {}});
  return out;
}

Handled Platform::user_settings(const HttpCall& call) {
  auto all_settings = [this] {
    json::object all = settings_;
    for (const auto& a : scenario_.accounts) {
      for (const auto& r : a.routes) all[fmt::format("{}{} {}", route_prefix, a.id, std::string(r.key()))] = r.value();
    }
    return all;
  };
  if (call.method == "GET") return {json_answer(200, json::object{{"settings", all_settings()}}), {}};

  boost::system::error_code ec;
  json::value body = json::parse(call.body, ec);
  const json::value* settings = !ec && body.is_object() ? body.get_object().if_contains("settings") : nullptr;
  if (settings == nullptr || !settings->is_object()) {
    return {error_answer(400, "BAD_REQUEST", "Expected {\"settings\":{..}}"), {}};
  }
  bool routes_changed = false;
  for (const auto& s : settings->get_object()) {
    std::string_view key = s.key();
    if (key.rfind(route_prefix, 0) == 0 && s.value().is_string()) {
      // "DEFAULT_ORDER_ROUTE_<account> <asset type>" sets that account's default route.
      std::string_view rest = key.substr(route_prefix.size());
      std::size_t space = rest.rfind(' ');
      AccountSetup* a = space == std::string_view::npos ? nullptr : account(rest.substr(0, space));
      if (a != nullptr) {
        a->routes[rest.substr(space + 1)] = s.value();
        routes_changed = true;
        continue;
      }
    }
    settings_[key] = s.value();
  }
  Handled out{json_answer(200, json::object{{"settings", all_settings()}}), {}};
  if (routes_changed) out.pushes.push_back({"", routes_frame(), {}});
  return out;
}

std::string Platform::accounts_frame(const std::string& current) const {
  json::array available;
  const json::object* current_wire = nullptr;
  for (const auto& a : scenario_.accounts) {
    available.push_back(a.account);
    if (a.id == current) current_wire = &a.account;
  }
  json::object body;
  if (current_wire != nullptr && scenario_.announce_current_account) body["currentAccount"] = *current_wire;
  body["availableAccounts"] = std::move(available);
  return envelope_frame("ACCOUNTS", nullptr, body);
}

std::string Platform::routes_frame() const {
  json::object routes;
  for (const auto& a : scenario_.accounts) routes[a.id] = a.routes;
  return envelope_frame("ZAVE_DEFAULT_BROKERAGE_ROUTING", nullptr, json::object{{"defaultRoutes", routes}});
}

std::vector<std::string> Platform::account_frames(const AccountSetup& a) const {
  const json::value& id = a.account.at("id");
  return {envelope_frame("ACCOUNT_METRICS", id, json::object{{"allMetrics", a.metrics}}),
          envelope_frame("POSITIONS", id, a.positions),
          envelope_frame("ORDERS", id, a.orders)};
}

std::vector<std::string> Platform::initial_frames(const std::string& session) {
  std::vector<std::string> frames;
  std::string current = current_account(session);
  frames.push_back(accounts_frame(current));
  frames.push_back(routes_frame());
  // Instruments come before positions so that positions pushed without a symbol can be
  // completed from them.
  frames.push_back(envelope_frame("INSTRUMENTS", nullptr, scenario_.instruments));
  if (const AccountSetup* a = account(current)) {
    for (auto& f : account_frames(*a)) frames.push_back(std::move(f));
  }
  json::array destinations;
  for (const auto& d : scenario_.short_locate_destinations) destinations.emplace_back(d);
  frames.push_back(envelope_frame("SHORT_LOCATE_DESTINATIONS", nullptr,
                                  json::object{{"destinationCodes", std::move(destinations)}}));
  // A new connection of a session that already subscribed starts with those quotes.
  std::vector<std::string> symbols;
  if (scenario_.push.quotes_unsubscribed) {
    for (const auto& q : scenario_.quotes) {
      const json::value* symbol = q.is_object() ? q.get_object().if_contains("symbol") : nullptr;
      if (symbol != nullptr && symbol->is_string()) symbols.emplace_back(symbol->get_string());
    }
  } else if (auto it = sessions_.find(session); it != sessions_.end()) {
    symbols = it->second.quotes;
  }
  json::array quotes = market_.snapshot(symbols, now_ms());
  if (!quotes.empty()) frames.push_back(envelope_frame("QUOTE", nullptr, quotes));
  return frames;
}

namespace {

// The entries of a QUOTE or TRADE body whose symbol is one of `symbols`.
json::array only_symbols(const json::array& body, const std::vector<std::string>& symbols) {
  json::array out;
  for (const auto& entry : body) {
    const json::value& symbol = entry.at("symbol");
    for (const auto& s : symbols) {
      if (symbol == json::value(s)) {
        out.push_back(entry);
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<PushOut> Platform::tick(bool watched) {
  std::vector<PushOut> pushes;
  std::int64_t now = now_ms();
  json::array quotes = market_.tick(now, watched);
  std::vector<PushOut> worked = work_orders();
  if (!watched) return worked;
  const bool trades_too = ++ticks_ % 5 == 0;
  json::array trades = trades_too ? market_.trades(now) : json::array{};
  if (scenario_.push.quotes_unsubscribed) {
    if (!quotes.empty()) pushes.push_back({"", envelope_frame("QUOTE", nullptr, quotes), {}});
    if (trades_too && !trades.empty()) pushes.push_back({"", envelope_frame("TRADE", nullptr, trades), {}});
    pushes.insert(pushes.end(), worked.begin(), worked.end());
    return pushes;
  }
  for (const auto& [id, session] : sessions_) {
    if (session.quotes.empty()) continue;
    json::array mine = only_symbols(quotes, session.quotes);
    if (!mine.empty()) pushes.push_back({id, envelope_frame("QUOTE", nullptr, mine), {}});
    if (trades_too) {
      json::array traded = only_symbols(trades, session.quotes);
      if (!traded.empty()) pushes.push_back({id, envelope_frame("TRADE", nullptr, traded), {}});
    }
  }
  pushes.insert(pushes.end(), worked.begin(), worked.end());
  return pushes;
}

}  // namespace dxtrade_sim
