// Platform: what happens on the clock rather than on a request: the scripted faults, the
// scripted P&L points and the day's P&L as the fills and the quotes move it.
#include <cmath>

#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/platform.hpp"

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

const char* fault_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::expire_session: return "expireSession";
    case FaultKind::close_push: return "closePush";
    case FaultKind::drop_push: return "dropPush";
    case FaultKind::silence_push: return "silencePush";
    case FaultKind::refuse_login: return "refuseLogin";
  }
  return "?";
}

double cents(double d) { return std::round(d * 100.0) / 100.0; }

double figure(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return v != nullptr && v->is_number() ? v->to_number<double>() : 0.0;
}

}  // namespace

void Platform::start_day_pnl() {
  const auto marks = [this](std::string_view symbol) { return market_.mark(symbol); };
  for (const auto& a : scenario_.accounts) {
    AccountPnl& pnl = pnl_[a.id];
    for (const auto& p : a.positions) {
      if (!p.is_object()) continue;
      const json::object& position = p.get_object();
      std::string symbol;
      if (const json::value* s = position.if_contains("symbol"); s != nullptr && s->is_string()) {
        symbol = std::string(s->get_string());
      } else if (const json::value* key = position.if_contains("positionKey"); key != nullptr && key->is_object()) {
        const json::value* id = key->get_object().if_contains("instrumentId");
        for (const auto& i : scenario_.instruments) {
          if (id != nullptr && i.is_object() && i.get_object().if_contains("id") != nullptr && i.at("id") == *id &&
              i.at("symbol").is_string()) {
            symbol = std::string(i.at("symbol").get_string());
          }
        }
      }
      const double quantity = figure(position, "quantity");
      if (symbol.empty() || quantity == 0.0) continue;
      const double basis = position.contains("costBasis") ? figure(position, "costBasis") : figure(position, "cost") / quantity;
      pnl.day.hold(symbol, quantity, basis);
    }
    // The scenario's figures are the day so far: only what moves from here on changes them.
    pnl.shown_open = pnl.day.unrealized(marks);
  }
}

bool Platform::timed() const {
  return scenario_.moving_pnl || !scenario_.pnl_timeline.empty() || !scenario_.faults.empty();
}

std::vector<std::string> Platform::expire_sessions(const std::string& session) {
  std::vector<std::string> ended;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.logged_in && (session.empty() || it->first == session)) {
      ended.push_back(it->first);
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return ended;
}

std::vector<PushFault> Platform::fault_session(FaultKind kind, const std::string& session) {
  if (kind != FaultKind::expire_session) return {{session, kind}};
  std::vector<PushFault> out;
  for (auto& ended : expire_sessions(session)) out.push_back({std::move(ended), FaultKind::close_push});
  return out;
}

Timed Platform::step() {
  Timed out;
  const SteadyClock::time_point now = clock_();
  const auto due = [&](std::chrono::milliseconds at, bool from_start) {
    const std::optional<SteadyClock::time_point> base = from_start ? std::optional(started_) : first_login_;
    return base && now - *base >= at;
  };
  for (std::size_t i = 0; i < scenario_.faults.size(); ++i) {
    const TimedFault& fault = scenario_.faults[i];
    if (faults_done_[i] || !due(fault.at, fault.from_start)) continue;
    faults_done_[i] = true;
    out.fired.emplace_back(fault_name(fault.kind));
    switch (fault.kind) {
      case FaultKind::expire_session:
        for (auto& ended : expire_sessions()) {
          if (fault.close_push) out.faults.push_back({std::move(ended), FaultKind::close_push});
        }
        break;
      case FaultKind::refuse_login:
        refusing_ = fault.refusal;
        refusals_left_ = fault.times;
        break;
      default: out.faults.push_back({"", fault.kind}); break;
    }
  }

  const auto marks = [this](std::string_view symbol) { return market_.mark(symbol); };
  for (auto& a : scenario_.accounts) {
    AccountPnl& pnl = pnl_[a.id];
    if (pnl.pushed && now - *pnl.pushed < kMetricsInterval) continue;
    bool changed = false;
    for (std::size_t i = 0; i < scenario_.pnl_timeline.size(); ++i) {
      const PnlPoint& point = scenario_.pnl_timeline[i];
      const std::string& account = point.account.empty() ? scenario_.current_account : point.account;
      if (points_done_[i] || account != a.id || !due(point.at, point.from_start)) continue;
      points_done_[i] = true;
      for (const auto& f : point.figures) a.metrics[f.key()] = f.value();
      changed = true;
    }
    if (scenario_.moving_pnl) {
      // Whole cents move the figures; what is left over waits for the next change.
      const double open = cents(pnl.day.unrealized(marks) - pnl.shown_open);
      const double closed = cents(pnl.day.realized() - pnl.shown_closed);
      if (open != 0.0 || closed != 0.0) {
        pnl.shown_open += open;
        pnl.shown_closed += closed;
        const auto move = [&](std::string_view key, double by, bool always) {
          if (always || a.metrics.contains(key)) a.metrics[key] = cents(figure(a.metrics, key) + by);
        };
        move("dayOpenPl", open, true);
        move("dayClosedPl", closed, true);
        move("dayNetPl", open + closed, true);
        move("openPl", open, false);
        move("equity", open + closed, false);
        move("netLiquidation", open + closed, false);
        changed = true;
      }
    }
    if (!changed) continue;
    pnl.pushed = now;
    // To the sessions on that account, as after a switch; the others start with it when they switch.
    const std::string frame = envelope_frame("ACCOUNT_METRICS", a.account.at("id"), json::object{{"allMetrics", a.metrics}});
    for (const auto& [id, session] : sessions_) {
      if (session.logged_in && session.account == a.id) out.pushes.push_back({id, frame, {}});
    }
  }
  return out;
}

}  // namespace dxtrade_sim
