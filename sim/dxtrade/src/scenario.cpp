// Scenario reading: the built-in JSON, overlay merging and strict member checks.
#include "sim/dxtrade/src/scenario.hpp"

#include <cmath>

#include <fmt/format.h>

#include "sim/common/members.hpp"
#include "sim/common/merge_json.hpp"
#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/json_text.hpp"

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

using sim_common::Members;

std::optional<FaultKind> fault_kind(std::string_view name) {
  if (name == "expireSession") return FaultKind::expire_session;
  if (name == "closePush") return FaultKind::close_push;
  if (name == "dropPush") return FaultKind::drop_push;
  if (name == "silencePush") return FaultKind::silence_push;
  if (name == "refuseLogin") return FaultKind::refuse_login;
  return std::nullopt;
}

// "at" (seconds, required) and "from" ("login", the default, or "start").
void read_clock(Members& m, std::chrono::milliseconds& at, bool& from_start) {
  if (m.find("at") == nullptr) return m.fail("at", "is required (seconds)");
  double seconds = -1;
  m.number("at", seconds);
  if (seconds < 0 || seconds > 86400) return m.fail("at", "must be a number of seconds from 0 to 86400");
  at = std::chrono::milliseconds(std::llround(seconds * 1000.0));
  std::string from = "login";
  m.text("from", from);
  if (from != "login" && from != "start") return m.fail("from", "must be login or start");
  from_start = from == "start";
}

void read_fault(const json::value& value, const std::string& where, std::string& error, TimedFault& fault) {
  Members m(value, where, error);
  read_clock(m, fault.at, fault.from_start);
  std::string kind;
  m.text("kind", kind);
  auto known = fault_kind(kind);
  if (!known) return m.fail("kind", "must be expireSession, closePush, dropPush, silencePush or refuseLogin");
  fault.kind = *known;
  if (m.find("closePush") != nullptr && fault.kind != FaultKind::expire_session) {
    return m.fail("closePush", "applies to expireSession only");
  }
  m.flag("closePush", fault.close_push);
  if ((m.find("reason") != nullptr || m.find("times") != nullptr) && fault.kind != FaultKind::refuse_login) {
    return m.fail(m.find("reason") != nullptr ? "reason" : "times", "applies to refuseLogin only");
  }
  std::string reason = "password";
  m.text("reason", reason);
  if (reason == "accountGone") fault.refusal = LoginRefusal::account_gone;
  else if (reason != "password") m.fail("reason", "must be password or accountGone");
  if (m.find("times") != nullptr) {
    std::int64_t times = 0;
    m.integer("times", 1, 1'000'000, times);
    fault.times = static_cast<int>(times);
  }
}

void read_pnl_point(const json::value& value, const std::string& where, std::string& error, PnlPoint& point) {
  Members m(value, where, error);
  read_clock(m, point.at, point.from_start);
  m.text("account", point.account);
  // Every other member is a metrics figure.
  m.each_member([&](std::string_view key, const json::value& figure) {
    if (key == "at" || key == "from" || key == "account") return;
    if (!figure.is_number()) return m.fail(key, "must be a number (a metrics figure)");
    point.figures[key] = figure;
  });
  if (point.figures.empty()) m.fail("", "sets no figure (dayNetPl, dayClosedPl, dayOpenPl, ...)");
}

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
  m.flag("fillOnCancel", rule.fill_on_cancel);
  m.flag("swallowCancel", rule.swallow_cancel);
  for (auto [key, set] : {std::pair{"fillOnCancel", rule.fill_on_cancel}, std::pair{"swallowCancel", rule.swallow_cancel}}) {
    if (!set) continue;
    if (rule.path != "/api/orders/cancel") m.fail(key, "applies to /api/orders/cancel only");
    if (rule.status || rule.close_connection) m.fail(key, "cannot be combined with status or closeConnection");
  }
  if (rule.fill_on_cancel && rule.swallow_cancel) m.fail("swallowCancel", "cannot be combined with fillOnCancel");
  if (m.find("fault") != nullptr) {
    std::string name;
    m.text("fault", name);
    rule.fault = fault_kind(name);
    if (!rule.fault || *rule.fault == FaultKind::refuse_login) {
      m.fail("fault", "must be expireSession, closePush, dropPush or silencePush");
    } else if (rule.status || rule.close_connection) {
      m.fail("fault", "cannot be combined with status or closeConnection");
    }
  }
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
    top.number("minProtectionDistance", s.min_protection_distance);
    if (s.min_protection_distance < 0) top.fail("minProtectionDistance", "must not be negative");
    top.flag("movingPnl", s.moving_pnl);
    top.each("pnlTimeline", [&](const json::value& v, const std::string& where) {
      PnlPoint point;
      read_pnl_point(v, where, error, point);
      s.pnl_timeline.push_back(std::move(point));
    });
    top.each("faults", [&](const json::value& v, const std::string& where) {
      TimedFault fault;
      read_fault(v, where, error, fault);
      s.faults.push_back(std::move(fault));
    });

    if (s.current_account.empty() && !s.accounts.empty()) s.current_account = s.accounts.front().id;
    if (error.empty() && !s.current_account.empty()) {
      bool known = false;
      for (const auto& a : s.accounts) known = known || a.id == s.current_account;
      if (!known) top.fail("currentAccount", "names no account of the list");
    }
    for (std::size_t i = 0; error.empty() && i < s.pnl_timeline.size(); ++i) {
      const std::string& id = s.pnl_timeline[i].account;
      bool known = id.empty();
      for (const auto& a : s.accounts) known = known || a.id == id;
      if (!known) top.fail(fmt::format("pnlTimeline[{}].account", i), "names no account of the list");
    }
  }
  if (!error.empty()) return Failure{"scenario: " + error};
  return s;
}

Expected<Scenario> load_scenario(std::string_view overlay_text) {
  auto document = sim_common::overlaid_scenario(default_scenario_text(), overlay_text);
  if (!document) return Failure{document.error()};
  return scenario_from_json(*document);
}

}  // namespace dxtrade_sim
