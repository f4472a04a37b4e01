// SAFE and ARMED, questions, limits and the repeat guard.
#include "trading/trading_rails.hpp"

#include <fmt/format.h>

namespace vellix_tui {

namespace {

const char* link_name(LinkState link) {
  switch (link) {
    case LinkState::connected: return "CONNECTED";
    case LinkState::degraded: return "DEGRADED";
    case LinkState::disconnected: return "DISCONNECTED";
  }
  return "?";
}

RailDecision log_line(LogLevel level, std::string text) {
  RailDecision d;
  d.kind = RailDecision::Kind::log;
  d.level = level;
  d.text = std::move(text);
  return d;
}

RailDecision not_sent(const std::string& reason) {
  return log_line(LogLevel::warning, "Not sent: " + reason);
}

bool is_paper(const vellix_core::types::Account& account) { return account.paper.value_or(false); }

}  // namespace

Outgoing order_outgoing(std::vector<PlannedOrder> orders, Closing closing) {
  Outgoing out;
  std::string shown;
  std::string summary;
  for (const PlannedOrder& order : orders) {
    if (!shown.empty()) {
      shown += ", ";
      summary += ", ";
    }
    shown += order.shown;
    // The dropped line names the order without its account.
    const auto on = order.shown.rfind(" on ");
    summary += order.shown.substr(0, on);
  }
  out.orders = std::move(orders);
  out.shown = shown;
  out.summary = summary;
  out.question = fmt::format("Send {}? y/n", shown);
  out.closing = closing;
  return out;
}

ArmAnswer TradingRails::toggle_arm(const std::optional<vellix_core::types::Account>& account,
                                   LinkState link) {
  if (armed_) {
    disarm("");
    return {ArmStep::disarmed, "SAFE: hotkeys send nothing"};
  }
  if (settings_.read_only) return {ArmStep::refused, "Not armed: the screen is read-only"};
  if (flattening_) return {ArmStep::refused, "Not armed: the daily loss flatten is running"};
  if (auto refusal = link_refusal(link)) return {ArmStep::refused, "Not armed: " + *refusal};
  if (!account) return {ArmStep::refused, "Not armed: no account"};
  if (!is_paper(*account)) {
    return {ArmStep::ask_account_id,
            fmt::format("LIVE account: type {} and Enter to arm, Esc to stay SAFE", account->id)};
  }
  armed_ = true;
  armed_account_ = account->id;
  return {ArmStep::armed, fmt::format("ARMED: hotkeys send orders on {}", account->id)};
}

ArmAnswer TradingRails::arm_with_typed_id(const std::string& typed,
                                          const std::optional<vellix_core::types::Account>& account,
                                          LinkState link) {
  if (settings_.read_only) return {ArmStep::refused, "Not armed: the screen is read-only"};
  if (flattening_) return {ArmStep::refused, "Not armed: the daily loss flatten is running"};
  if (auto refusal = link_refusal(link)) return {ArmStep::refused, "Not armed: " + *refusal};
  if (!account) return {ArmStep::refused, "Not armed: no account"};
  if (typed != account->id) {
    return {ArmStep::refused, fmt::format("Not armed: {} is not the account id", typed)};
  }
  armed_ = true;
  armed_account_ = account->id;
  return {ArmStep::armed, fmt::format("ARMED: hotkeys send orders on {}", account->id)};
}

std::optional<std::string> TradingRails::repeated(const PressKey& press, SteadyTime now) {
  auto last = last_press_.find(press);
  const bool too_soon = last != last_press_.end() && now - last->second < kRepeatWindow;
  // Held down, a key repeats every few tens of milliseconds: each repeat restarts the window.
  last_press_[press] = now;
  if (too_soon || unanswered_.count(press) != 0) {
    return fmt::format("Dropped repeated {} on {}", press.chord, press.symbol);
  }
  return std::nullopt;
}

std::optional<std::string> TradingRails::link_refusal(LinkState link) {
  if (link == LinkState::connected) return std::nullopt;
  return fmt::format("screen is {}", link_name(link));
}

std::optional<std::string> TradingRails::limit_refusal(const Outgoing& outgoing) const {
  // A trader must always be able to get out.
  if (outgoing.closing == Closing::yes) return std::nullopt;
  for (const PlannedOrder& order : outgoing.orders) {
    const OrderTicket& t = order.ticket;
    if (settings_.max_order_quantity && t.quantity > *settings_.max_order_quantity) {
      return fmt::format("quantity {} above max_order_quantity {}", quantity_words(t.quantity),
                         quantity_words(*settings_.max_order_quantity));
    }
    if (!settings_.max_order_value) continue;
    const std::optional<double> price = t.price ? t.price : outgoing.market_price;
    if (!price) return fmt::format("{} to value against max_order_value", outgoing.no_market_price);
    const double value = t.quantity * *price;
    if (value > *settings_.max_order_value) {
      return fmt::format("value {:.2f} above max_order_value {}", value,
                         quantity_words(*settings_.max_order_value));
    }
  }
  return std::nullopt;
}

RailDecision TradingRails::submit(Outgoing outgoing, LinkState link,
                                  const std::optional<PressKey>& press, SteadyTime now) {
  if (auto refusal = link_refusal(link)) return not_sent(*refusal);
  if (auto refusal = limit_refusal(outgoing)) return not_sent(*refusal);
  if (outgoing.needs_arming == NeedsArming::yes && !armed_) {
    return log_line(LogLevel::info, "SAFE, not sent: " + outgoing.shown);
  }
  if (settings_.confirm_orders || outgoing.asking == Asking::always) {
    // A newer question replaces an older one: only what is on screen can be answered.
    drop_pending("");
    RailDecision d;
    d.kind = RailDecision::Kind::ask;
    d.text = outgoing.question;
    pending_ = Pending{std::move(outgoing), press, now};
    return d;
  }
  return send(std::move(outgoing), press);
}

RailDecision TradingRails::send(Outgoing outgoing, const std::optional<PressKey>& press) {
  RailDecision d;
  d.kind = RailDecision::Kind::send;
  d.send_id = ++next_id_;
  if (press) unanswered_[*press] = d.send_id;
  d.outgoing = std::move(outgoing);
  return d;
}

RailDecision TradingRails::answer(bool yes, LinkState link, SteadyTime now) {
  if (!pending_) return log_line(LogLevel::info, "");
  if (now - pending_->asked >= kQuestionLifetime) return log_line(LogLevel::warning, *expire(now));
  Pending pending = std::move(*pending_);
  pending_.reset();
  if (!yes) return not_sent(pending.outgoing.summary);
  if (auto refusal = link_refusal(link)) {
    return not_sent(fmt::format("{} - {}", pending.outgoing.summary, *refusal));
  }
  return send(std::move(pending.outgoing), pending.press);
}

std::optional<std::string> TradingRails::expire(SteadyTime now) {
  if (!pending_ || now - pending_->asked < kQuestionLifetime) return std::nullopt;
  return drop_pending(fmt::format("no answer within {} s", kQuestionLifetime.count()));
}

std::optional<std::string> TradingRails::drop_pending(const std::string& reason) {
  if (!pending_) return std::nullopt;
  std::string line = "Not sent: " + pending_->outgoing.summary;
  if (!reason.empty()) line += " - " + reason;
  pending_.reset();
  return line;
}

std::vector<std::string> TradingRails::disarm(const std::string& reason) {
  std::vector<std::string> lines;
  // A question asked while armed must not be answered while SAFE.
  const bool needs_arming = pending_ && pending_->outgoing.needs_arming == NeedsArming::yes;
  if (needs_arming) {
    if (auto dropped = drop_pending(reason.empty() ? "disarmed" : reason)) lines.push_back(*dropped);
  }
  if (armed_ && !reason.empty()) lines.push_back("SAFE: disarmed, " + reason);
  armed_ = false;
  armed_account_.reset();
  return lines;
}

std::vector<std::string> TradingRails::on_link(LinkState link) {
  std::vector<std::string> lines;
  if (last_link_ == link) return lines;
  const bool first = !last_link_.has_value();
  last_link_ = link;
  if (first) return lines;
  if (auto dropped = drop_pending(fmt::format("connection changed to {}", link_name(link)))) {
    lines.push_back(*dropped);
  }
  if (link != LinkState::connected && armed_) {
    auto more = disarm(link == LinkState::degraded ? "connection degraded" : "connection lost");
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return lines;
}

std::vector<std::string> TradingRails::on_focus_lost() {
  if (!armed_) return {};
  return disarm("focus lost");
}

std::vector<std::string> TradingRails::on_account(const std::optional<std::string>& account_id) {
  if (!armed_ || account_id == armed_account_) return {};
  return disarm("account changed");
}

std::vector<std::string> TradingRails::on_flatten(bool running) {
  flattening_ = running;
  // The flatten cancels and closes on its own: a hotkey in between would race it.
  return running ? disarm("the daily loss flatten is running") : std::vector<std::string>{};
}

std::uint64_t TradingRails::hold(const PressKey& press) {
  const std::uint64_t id = ++next_id_;
  unanswered_[press] = id;
  return id;
}

void TradingRails::answered(std::uint64_t id) {
  for (auto it = unanswered_.begin(); it != unanswered_.end();) {
    it = it->second == id ? unanswered_.erase(it) : std::next(it);
  }
}

}  // namespace vellix_tui
