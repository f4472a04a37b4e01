#include "risk/loss_flatten.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "base/number_format.hpp"

namespace vellix_core::risk {

namespace {

std::optional<std::string> position_symbol(const types::Position& position) {
  if (position.symbol) return position.symbol;
  if (position.positionKey && position.positionKey->instrumentId) return position.positionKey->instrumentId;
  return std::nullopt;
}

}  // namespace

FlattenReport flatten_on_daily_loss(broker::BrokerHandle& handle, DailyLossLock& lock,
                                    std::int64_t now_unix,
                                    const std::function<void(const std::string&)>& log) {
  FlattenReport report;
  const auto say = [&](std::string line) {
    if (log) log(line);
    report.lines.push_back(std::move(line));
  };
  if (!lock.limits().flatten_on_daily_loss) return report;
  const std::optional<LossLock> in_force = lock.lock(now_unix);
  if (!in_force) return report;

  auto claimed = lock.claim_flatten(now_unix);
  if (!claimed) {
    // Without the record no other program can know, and two flattens would close twice.
    say(fmt::format("Flatten on daily loss not started: {}; cancel the orders and close the "
                    "positions yourself",
                    claimed.error().text()));
    return report;
  }
  if (!*claimed) return report;  // another program, or an earlier call, has it
  report.ran = true;
  report.flat = true;
  say(fmt::format("Flatten on daily loss started ({}): cancelling every working order, then "
                  "closing every position",
                  in_force->reason));

  auto cancelled = handle.cancel_all_orders(std::nullopt);
  if (!cancelled) {
    report.flat = false;
    say(fmt::format("Flatten: cancelling the working orders failed: {}", cancelled.error().display()));
  } else {
    say(fmt::format("Flatten: {} working order{} cancelled", cancelled->cancelled.size(),
                    cancelled->cancelled.size() == 1 ? "" : "s"));
    for (const auto& remaining : cancelled->remaining) {
      report.flat = false;
      say(fmt::format("Flatten: order {} ({}) is still working: {}", remaining.order_id,
                      remaining.description, remaining.reason));
    }
  }

  // Read now, after the cancels: a fill that came in the meantime has changed the sizes.
  auto positions = handle.get_positions();
  if (!positions) {
    report.flat = false;
    say(fmt::format("Flatten: the positions could not be read: {}; close them yourself",
                    positions.error().display()));
    return report;
  }
  for (const types::Position& position : *positions) {
    if (!position.quantity || *position.quantity == 0.0) continue;
    const std::optional<std::string> symbol = position_symbol(position);
    const std::optional<std::string> code =
        position.positionKey ? position.positionKey->positionCode : std::nullopt;
    const std::string quantity = format_plain_decimal(*position.quantity, 8);
    if (!symbol || !code) {
      report.flat = false;
      say(fmt::format("Flatten: a position of {} {} has no {}; close it yourself", quantity,
                      symbol.value_or("an unnamed instrument"), code ? "symbol" : "position code"));
      continue;
    }
    auto closed = handle.close_position_checked(*code, *symbol);
    if (!closed) {
      report.flat = false;
      say(fmt::format("Flatten: closing {} {} failed: {}", quantity, *symbol, closed.error().display()));
      continue;
    }
    say(fmt::format("Flatten: closing {} {}: {}", quantity, *symbol, closed->answer));
    if (closed->not_flat) {
      report.flat = false;
      say(fmt::format("Flatten: {}", *closed->not_flat));
    }
  }
  say(report.flat ? std::string("Flatten on daily loss done")
                  : std::string("Flatten on daily loss done, not flat: see the lines above"));
  return report;
}

}  // namespace vellix_core::risk
