// Scenario reading: the built-in JSON, overlay merging and strict member checks.
#include "sim/dxtrade/src/scenario.hpp"

#include <set>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/json_text.hpp"
#include "sim/dxtrade/src/merge_json.hpp"

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

// Reads the members of one JSON object, remembering the first problem (with its place in the
// document) and which members were looked at, so leftovers can be reported as unknown.
class Members {
 public:
  Members(const json::value& value, std::string where, std::string& error)
      : where_(std::move(where)), error_(error) {
    if (!value.is_object()) {
      fail("", "must be an object");
    } else {
      object_ = &value.as_object();
    }
  }

  ~Members() {
    if (object_ == nullptr) return;
    for (const auto& member : *object_) {
      if (!seen_.count(std::string(member.key()))) {
        fail(member.key(), "is not a known member");
        break;
      }
    }
  }
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  // The member's value, or nullptr when it is absent or null.
  const json::value* find(std::string_view key) {
    seen_.insert(std::string(key));
    if (object_ == nullptr) return nullptr;
    const json::value* v = object_->if_contains(key);
    return (v == nullptr || v->is_null()) ? nullptr : v;
  }

  std::string place(std::string_view key) const {
    return key.empty() ? where_ : (where_.empty() ? std::string(key) : where_ + "." + std::string(key));
  }

  void fail(std::string_view key, std::string_view problem) {
    if (error_.empty()) error_ = fmt::format("{} {}", place(key), problem);
  }

  void text(std::string_view key, std::string& out) {
    if (const auto* v = find(key)) {
      if (v->is_string()) out = std::string(v->get_string());
      else fail(key, "must be a string");
    }
  }
  void optional_text(std::string_view key, std::optional<std::string>& out) {
    if (const auto* v = find(key)) {
      if (v->is_string()) out = std::string(v->get_string());
      else fail(key, "must be a string");
    }
  }
  void flag(std::string_view key, bool& out) {
    if (const auto* v = find(key)) {
      if (v->is_bool()) out = v->get_bool();
      else fail(key, "must be true or false");
    }
  }
  void integer(std::string_view key, std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (const auto* v = find(key)) {
      if (v->is_int64() && v->get_int64() >= low && v->get_int64() <= high) {
        out = v->get_int64();
      } else {
        fail(key, fmt::format("must be a whole number from {} to {}", low, high));
      }
    }
  }
  void millis(std::string_view key, std::chrono::milliseconds& out) {
    std::int64_t ms = out.count();
    integer(key, 0, 24LL * 3600 * 1000, ms);
    out = std::chrono::milliseconds(ms);
  }
  void texts(std::string_view key, std::vector<std::string>& out) {
    if (const auto* v = find(key)) {
      if (!v->is_array()) return fail(key, "must be a list of strings");
      out.clear();
      for (const auto& element : v->get_array()) {
        if (!element.is_string()) return fail(key, "must be a list of strings");
        out.emplace_back(element.get_string());
      }
    }
  }
  void object(std::string_view key, json::object& out) {
    if (const auto* v = find(key)) {
      if (v->is_object()) out = v->get_object();
      else fail(key, "must be an object");
    }
  }
  void array(std::string_view key, json::array& out) {
    if (const auto* v = find(key)) {
      if (v->is_array()) out = v->get_array();
      else fail(key, "must be a list");
    }
  }

 private:
  const json::object* object_ = nullptr;
  std::string where_;
  std::string& error_;
  std::set<std::string> seen_;
};

void read_rule(const json::value& value, const std::string& where, std::string& error,
               RouteRule& rule) {
  Members m(value, where, error);
  m.text("method", rule.method);
  m.text("path", rule.path);
  if (rule.path.empty() || rule.path.front() != '/') m.fail("path", "must start with \"/\"");
  std::int64_t skip = 0;
  m.integer("skip", 0, 1'000'000, skip);
  rule.skip = static_cast<int>(skip);
  if (m.find("times") != nullptr) {
    std::int64_t times = 0;
    m.integer("times", 0, 1'000'000, times);
    rule.times = static_cast<int>(times);
  }
  m.millis("delayMs", rule.delay);
  if (m.find("status") != nullptr) {
    std::int64_t status = 0;
    m.integer("status", 100, 599, status);
    rule.status = static_cast<int>(status);
  }
  m.text("contentType", rule.content_type);
  m.text("body", rule.body);
  if (const auto* headers = m.find("headers")) {
    if (!headers->is_object()) {
      m.fail("headers", "must be an object of strings");
    } else {
      for (const auto& h : headers->get_object()) {
        if (!h.value().is_string()) return m.fail("headers", "must be an object of strings");
        rule.headers.emplace_back(std::string(h.key()), std::string(h.value().get_string()));
      }
    }
  }
  m.texts("setCookies", rule.set_cookies);
  m.flag("closeConnection", rule.close_connection);
  if (!rule.status && (!rule.body.empty() || !rule.headers.empty() || !rule.content_type.empty())) {
    m.fail("status", "is needed for a scripted body or headers");
  }
}

void read_frame(const json::value& value, const std::string& where, std::string& error,
                PushFrame& frame) {
  Members m(value, where, error);
  m.millis("delayMs", frame.delay);
  if (m.find("connection") != nullptr) {
    std::int64_t n = 1;
    m.integer("connection", 1, 1'000'000, n);
    frame.connection = static_cast<int>(n);
  }
  int kinds = 0;
  if (const auto* raw = m.find("raw")) {
    ++kinds;
    m.text("raw", frame.text);
    frame.kind = PushFrame::Kind::text;
    (void)raw;
  }
  if (const auto* message = m.find("message")) {
    ++kinds;
    // A whole envelope, written and length-prefixed like the platform's own.
    frame.text = frame_message(to_json_text(*message));
  }
  if (const auto* messages = m.find("messages")) {
    ++kinds;
    // Several length-prefixed messages back to back in one frame.
    if (!messages->is_array()) m.fail("messages", "must be a list");
    else for (const auto& message : messages->get_array()) frame.text += frame_message(to_json_text(message));
  }
  if (const auto* binary = m.find("binary")) {
    ++kinds;
    m.text("binary", frame.text);
    frame.kind = PushFrame::Kind::binary;
    (void)binary;
  }
  bool invalid = false;
  m.flag("invalidUtf8", invalid);
  if (invalid) {
    ++kinds;
    frame.kind = PushFrame::Kind::invalid_utf8;
  }
  if (m.find("oversizedBytes") != nullptr) {
    ++kinds;
    std::int64_t size = 0;
    m.integer("oversizedBytes", 64, 1LL << 30, size);
    frame.kind = PushFrame::Kind::oversized;
    frame.size = static_cast<std::size_t>(size);
  }
  bool close = false, drop = false;
  m.flag("close", close);
  m.flag("drop", drop);
  if (close) {
    ++kinds;
    frame.kind = PushFrame::Kind::close;
  }
  if (drop) {
    ++kinds;
    frame.kind = PushFrame::Kind::drop;
  }
  if (kinds != 1) {
    m.fail("", "needs exactly one of raw, message, messages, binary, invalidUtf8, oversizedBytes, close, drop");
  }
}

void read_push(const json::value& value, std::string& error, PushOptions& push) {
  Members m(value, "push", error);
  std::string upgrade = "accept";
  m.text("upgrade", upgrade);
  if (upgrade == "accept") push.upgrade = UpgradeBehaviour::accept;
  else if (upgrade == "refuse") push.upgrade = UpgradeBehaviour::refuse;
  else if (upgrade == "redirect-loop") push.upgrade = UpgradeBehaviour::redirect_loop;
  else if (upgrade == "redirect-once") push.upgrade = UpgradeBehaviour::redirect_once;
  else if (upgrade == "close-after-upgrade") push.upgrade = UpgradeBehaviour::close_after_upgrade;
  else m.fail("upgrade", "must be accept, refuse, redirect-loop, redirect-once or close-after-upgrade");
  m.optional_text("trackingId", push.tracking_id);
  m.flag("trackingFrame", push.tracking_frame);
  m.flag("initialState", push.initial_state);
  m.millis("initialDelayMs", push.initial_delay);
  std::int64_t heartbeat = push.heartbeat_seconds;
  m.integer("heartbeatSeconds", 0, 3600, heartbeat);
  push.heartbeat_seconds = static_cast<int>(heartbeat);
  m.text("padding", push.padding);
  m.millis("quoteIntervalMs", push.quote_interval);
  m.flag("quotesUnsubscribed", push.quotes_unsubscribed);
  if (const auto* frames = m.find("frames")) {
    if (!frames->is_array()) return m.fail("frames", "must be a list");
    push.frames.clear();
    std::size_t i = 0;
    for (const auto& f : frames->get_array()) {
      PushFrame frame;
      read_frame(f, fmt::format("push.frames[{}]", i++), error, frame);
      push.frames.push_back(std::move(frame));
    }
  }
}

void read_account(const json::value& value, const std::string& where, std::string& error,
                  AccountSetup& account) {
  Members m(value, where, error);
  m.object("account", account.account);
  const json::value* id = account.account.if_contains("id");
  if (id == nullptr || id->is_null()) {
    m.fail("account.id", "is required");
  } else {
    account.id = account_text(*id);
  }
  m.object("metrics", account.metrics);
  m.array("positions", account.positions);
  m.array("orders", account.orders);
  m.array("history", account.history);
  m.object("routes", account.routes);
  for (const auto& route : account.routes) {
    if (!route.value().is_string()) m.fail("routes", "must map asset types to route strings");
  }
}

}  // namespace

std::string account_text(const json::value& id) {
  if (id.is_string()) return std::string(id.get_string());
  if (id.is_null()) return {};
  return to_json_text(id);
}

Expected<Scenario> scenario_from_json(const json::value& document) {
  Scenario s;
  std::string error;
  {
    Members top(document, "", error);
    if (const auto* credentials = top.find("credentials")) {
      Members m(*credentials, "credentials", error);
      m.text("username", s.username);
      m.text("password", s.password);
    }
    if (const auto* csrf = top.find("csrf")) {
      Members m(*csrf, "csrf", error);
      m.flag("meta", s.csrf_meta);
      m.optional_text("token", s.csrf_token);
      m.flag("enforce", s.csrf_enforce);
    }
    if (const auto* cookies = top.find("cookies")) {
      Members m(*cookies, "cookies", error);
      m.text("session", s.session_cookie);
      if (s.session_cookie.empty()) m.fail("session", "must not be empty");
      m.flag("requireStartPageCookie", s.require_start_page_cookie);
      m.texts("startPage", s.start_page_cookies);
      m.texts("login", s.login_cookies);
      m.texts("switch", s.switch_cookies);
    }
    if (const auto* accounts = top.find("accounts")) {
      if (!accounts->is_array()) {
        top.fail("accounts", "must be a list");
      } else {
        std::size_t i = 0;
        for (const auto& a : accounts->get_array()) {
          AccountSetup account;
          read_account(a, fmt::format("accounts[{}]", i++), error, account);
          s.accounts.push_back(std::move(account));
        }
      }
    }
    top.text("currentAccount", s.current_account);
    top.flag("announceCurrentAccount", s.announce_current_account);
    top.array("instruments", s.instruments);
    top.array("quotes", s.quotes);
    top.texts("shortLocateDestinations", s.short_locate_destinations);
    top.object("userSettings", s.user_settings);
    if (const auto* rules = top.find("rules")) {
      if (!rules->is_array()) {
        top.fail("rules", "must be a list");
      } else {
        std::size_t i = 0;
        for (const auto& r : rules->get_array()) {
          RouteRule rule;
          read_rule(r, fmt::format("rules[{}]", i++), error, rule);
          s.rules.push_back(std::move(rule));
        }
      }
    }
    if (const auto* push = top.find("push")) read_push(*push, error, s.push);
    if (const auto* tls = top.find("tls")) {
      Members m(*tls, "tls", error);
      m.flag("untrustedCertificate", s.untrusted_certificate);
    }
    top.flag("gzip", s.gzip);

    if (s.current_account.empty() && !s.accounts.empty()) s.current_account = s.accounts.front().id;
    if (error.empty() && !s.current_account.empty()) {
      bool known = false;
      for (const auto& a : s.accounts) known = known || a.id == s.current_account;
      if (!known) top.fail("currentAccount", "names no account of the list");
    }
  }
  if (!error.empty()) return Failure{"scenario: " + error};
  return s;
}

Expected<Scenario> load_scenario(std::string_view overlay_text) {
  boost::system::error_code ec;
  json::value base = json::parse(default_scenario_text(), ec);
  if (ec) return Failure{"built-in scenario: " + ec.message()};
  if (!overlay_text.empty()) {
    json::value overlay = json::parse(overlay_text, ec);
    if (ec) return Failure{"scenario: not valid JSON: " + ec.message()};
    if (!overlay.is_object()) return Failure{"scenario: must be a JSON object"};
    base = merge_json(std::move(base), overlay);
  }
  return scenario_from_json(base);
}

}  // namespace dxtrade_sim
