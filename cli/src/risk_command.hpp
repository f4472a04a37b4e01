// vellix-cli risk [--json]: the [risk] limits, today's figures beside them (the day P&L read
// from the event stream, the working orders, each position against its caps) and the daily
// loss lock of the account with its reason and end.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "broker/broker.hpp"
#include "config/config.hpp"
#include "output.hpp"
#include "risk/day_loss.hpp"

namespace vellix_cli {

// What the report shows, gathered before printing.
struct RiskReport {
  std::string account_id;
  vellix_core::config::RiskConfig limits;
  // The broker's day P&L; absent when it did not arrive.
  std::optional<double> day_pnl;
  // Working orders of the account, and how many of them exit a position (never counted
  // against max_open_orders).
  std::size_t working_orders = 0;
  std::size_t working_exits = 0;
  struct PositionFigures {
    std::string symbol;
    double quantity = 0.0;
    // At cost, as the broker reports it; absent when it reports none.
    std::optional<double> value;
  };
  std::vector<PositionFigures> positions;
  std::optional<vellix_core::risk::LossLock> lock;
};

// The figures of `session`'s state beside the limits (the day P&L and lock are the caller's).
[[nodiscard]] RiskReport risk_report_of(const vellix_core::state::AppState& state,
                                        const vellix_core::config::RiskConfig& limits);

void print_risk_report(const RiskReport& report, Output& out);
void print_risk_report_json(const RiskReport& report, Output& out);

// How long the command waits for the day P&L on the event stream.
inline constexpr std::chrono::seconds kDayPnlWait{5};

// Listens for the day P&L (at most `wait`), opens the account's daily loss lock, lets the
// figure set it, and prints the report; the lock's notices and a day P&L that did not arrive
// go to `err` (the latter with status 1). Sends no order, even with flatten_on_daily_loss.
ExitStatus risk_command(const vellix_core::config::RiskConfig& limits,
                        vellix_core::broker::BrokerSession session, Output& out, Output& err,
                        OutputForm form, std::chrono::milliseconds wait = kDayPnlWait);

}  // namespace vellix_cli
