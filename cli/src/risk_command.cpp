#include "risk_command.hpp"

#include <cmath>
#include <set>
#include <utility>

#include <boost/json/object.hpp>
#include <boost/json/array.hpp>

#include "base/number_format.hpp"
#include "broker/protection.hpp"
#include "command_result.hpp"
#include "json_output.hpp"
#include "listen_loop.hpp"
#include "risk/clock.hpp"
#include "risk/daily_loss_lock.hpp"
#include "risk/day_pnl.hpp"
#include "risk/money_text.hpp"

namespace vellix_cli {

namespace {

namespace bj = boost::json;
namespace broker = vellix_core::broker;
namespace risk = vellix_core::risk;
using vellix_core::config::RiskConfig;

constexpr const char* kNotSet = "not set";

std::string quantity_text(double quantity) { return vellix_core::format_plain_decimal(quantity, 8); }

std::string money_or_not_set(const std::optional<double>& amount) {
  return amount ? risk::money_text(*amount) : kNotSet;
}

std::string number_or_not_set(const std::optional<double>& number) {
  return number ? quantity_text(*number) : kNotSet;
}

void row(Output& out, std::string_view name, std::string_view setting, std::string_view today = {}) {
  if (today.empty()) {
    println(out, "{:<23}{:>16}", name, setting);
  } else {
    println(out, "{:<23}{:>16}  {}", name, setting, today);
  }
}

std::string day_loss_today(const RiskReport& report) {
  if (!report.day_pnl) return "the day P&L did not arrive";
  const double loss = -*report.day_pnl;
  return loss > 0 ? fmt::format("day P&L {}, a loss of {}", risk::money_text(*report.day_pnl),
                                risk::money_text(loss))
                  : fmt::format("day P&L {}", risk::money_text(*report.day_pnl));
}

std::string cap_of(double figure, const std::optional<double>& cap, bool money) {
  const std::string shown = money ? risk::money_text(figure) : quantity_text(figure);
  if (!cap) return shown;
  return fmt::format("{} of {}", shown, money ? risk::money_text(*cap) : quantity_text(*cap));
}

bj::value optional_number(const std::optional<double>& value) {
  return value ? bj::value(*value) : bj::value(nullptr);
}

// The day P&L as the stream brings it: the first figure of the current account within the
// wait, with every event folded into the state so that the positions and orders are as fresh.
std::optional<double> listen_for_day_pnl(broker::BrokerSession& session, std::chrono::milliseconds wait,
                                         Output& err) {
  if (!session.streamer) return std::nullopt;
  auto stream = broker::start(std::move(session.streamer));
  if (!stream) {
    println(err, "risk: the event stream could not start: {}", stream.error().display());
    return std::nullopt;
  }
  std::optional<double> day_pnl;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  listen_until(stream->events, deadline, [&](broker::BrokerEvent& event) {
    if (const auto* metrics = std::get_if<broker::event::AccountMetrics>(&event)) {
      if (session.state.is_current_account(metrics->account_id)) day_pnl = risk::day_pnl_of(metrics->metrics);
    }
    session.state.apply(std::move(event));
    return day_pnl ? Heard::stop : Heard::keep_listening;
  });
  return day_pnl;
}

}  // namespace

RiskReport risk_report_of(const vellix_core::state::AppState& state, const RiskConfig& limits) {
  RiskReport report;
  report.account_id = state.current_account_id().value_or("");
  report.limits = limits;
  // An exit counts once, however many positions it could be read as protecting.
  std::set<const vellix_core::types::Order*> exits;
  for (const auto& position : state.positions) {
    for (const auto& order : broker::position_protection(state.orders, position).orders) {
      for (const auto& working : state.orders) {
        if (working == order) exits.insert(&working);
      }
    }
    if (!position.quantity || *position.quantity == 0.0) continue;
    RiskReport::PositionFigures figures;
    figures.symbol = position.symbol ? *position.symbol
                     : position.positionKey && position.positionKey->instrumentId
                         ? *position.positionKey->instrumentId
                         : "?";
    figures.quantity = *position.quantity;
    if (position.cost) figures.value = std::fabs(*position.cost);
    report.positions.push_back(std::move(figures));
  }
  for (const auto& order : state.orders) {
    if (broker::is_working(order)) ++report.working_orders;
  }
  report.working_exits = exits.size();
  return report;
}

void print_risk_report(const RiskReport& report, Output& out) {
  const RiskConfig& l = report.limits;
  println(out, "Risk of account {}", report.account_id);
  row(out, "Limit", "Setting", "Today");
  row(out, "max_order_quantity", number_or_not_set(l.max_order_quantity));
  row(out, "max_order_value", money_or_not_set(l.max_order_value));
  row(out, "max_position_quantity", number_or_not_set(l.max_position_quantity),
      l.max_position_quantity ? "per position, below" : "");
  row(out, "max_position_value", money_or_not_set(l.max_position_value),
      l.max_position_value ? "per position, below" : "");
  row(out, "price_band_percent", number_or_not_set(l.price_band_percent));
  const std::size_t counted = report.working_orders - report.working_exits;
  row(out, "max_open_orders",
      l.max_open_orders ? fmt::format("{}", *l.max_open_orders) : std::string(kNotSet),
      fmt::format("{} working order{}{}", counted, counted == 1 ? "" : "s",
                  report.working_exits == 0 ? std::string()
                                            : fmt::format(" (and {} exit{}, not counted)",
                                                          report.working_exits,
                                                          report.working_exits == 1 ? "" : "s")));
  row(out, "max_daily_loss", money_or_not_set(l.max_daily_loss), day_loss_today(report));
  row(out, "warn_daily_loss", money_or_not_set(l.warn_daily_loss));
  row(out, "flatten_on_daily_loss", l.flatten_on_daily_loss ? "true" : "false");
  row(out, "max_orders_per_second", number_or_not_set(l.max_orders_per_second));
  out.write("\n");
  if (report.positions.empty()) {
    println(out, "No open positions.");
  } else {
    println(out, "{:<12}{:>28}  {}", "Position", "Quantity", "Value at cost");
    for (const auto& position : report.positions) {
      println(out, "{:<12}{:>28}  {}", position.symbol,
              cap_of(std::fabs(position.quantity), l.max_position_quantity, false) +
                  (position.quantity < 0 ? " short" : ""),
              position.value ? cap_of(*position.value, l.max_position_value, true) : std::string("?"));
    }
  }
  out.write("\n");
  if (report.lock) {
    println(out, "Locked until {}: {}; only orders that reduce a position are accepted",
            report.lock->until, report.lock->reason);
  } else {
    println(out, "Not locked.");
  }
}

void print_risk_report_json(const RiskReport& report, Output& out) {
  const RiskConfig& l = report.limits;
  bj::object limits;
  limits.emplace("max_order_quantity", optional_number(l.max_order_quantity));
  limits.emplace("max_order_value", optional_number(l.max_order_value));
  limits.emplace("max_position_quantity", optional_number(l.max_position_quantity));
  limits.emplace("max_position_value", optional_number(l.max_position_value));
  limits.emplace("price_band_percent", optional_number(l.price_band_percent));
  limits.emplace("max_open_orders", l.max_open_orders ? bj::value(*l.max_open_orders) : bj::value(nullptr));
  limits.emplace("max_daily_loss", optional_number(l.max_daily_loss));
  limits.emplace("warn_daily_loss", optional_number(l.warn_daily_loss));
  limits.emplace("flatten_on_daily_loss", l.flatten_on_daily_loss);
  limits.emplace("max_orders_per_second", optional_number(l.max_orders_per_second));

  bj::array positions;
  for (const auto& position : report.positions) {
    bj::object p;
    p.emplace("symbol", position.symbol);
    p.emplace("quantity", position.quantity);
    p.emplace("value", optional_number(position.value));
    positions.push_back(std::move(p));
  }
  bj::object today;
  today.emplace("day_pnl", optional_number(report.day_pnl));
  today.emplace("working_orders", report.working_orders - report.working_exits);
  today.emplace("working_exits", report.working_exits);
  today.emplace("positions", std::move(positions));

  bj::object lock;
  lock.emplace("locked", report.lock.has_value());
  if (report.lock) {
    lock.emplace("reason", report.lock->reason);
    lock.emplace("until", report.lock->until);
    lock.emplace("until_unix", report.lock->until_unix);
  }
  bj::object document;
  document.emplace("account", report.account_id);
  document.emplace("limits", std::move(limits));
  document.emplace("today", std::move(today));
  document.emplace("lock", std::move(lock));
  print_json(document, out);
}

ExitStatus risk_command(const RiskConfig& limits, broker::BrokerSession session, Output& out,
                        Output& err, OutputForm form, std::chrono::milliseconds wait) {
  const std::optional<std::string> account = session.state.current_account_id();
  if (!account || !session.handle) {
    return report_failure(Command::risk, "the session names no current account", err);
  }
  // Opened before listening, so a lock another program set shows even without a figure.
  auto lock = risk::DailyLossLock::open(limits, session.handle->broker_name(), *account, risk::now_unix());
  if (!lock) return report_failure(Command::risk, lock.error(), err);

  std::optional<double> day_pnl = listen_for_day_pnl(session, wait, err);
  if (!day_pnl && session.state.metrics) day_pnl = risk::day_pnl_of(*session.state.metrics);
  if (day_pnl) (*lock)->observe_day_pnl(*day_pnl, risk::now_unix());

  RiskReport report = risk_report_of(session.state, limits);
  report.day_pnl = day_pnl;
  report.lock = (*lock)->lock(risk::now_unix());
  for (const std::string& notice : (*lock)->take_notices()) println(err, "{}", notice);
  form == OutputForm::json ? print_risk_report_json(report, out) : print_risk_report(report, out);
  if (!out.ok()) return ExitStatus::failure;
  if (!day_pnl) {
    println(err, "risk: the day P&L did not arrive within {} s",
            vellix_core::format_plain_decimal(std::chrono::duration<double>(wait).count(), 3));
    return ExitStatus::failure;
  }
  return ExitStatus::success;
}

}  // namespace vellix_cli
