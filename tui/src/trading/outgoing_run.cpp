// One key's requests to the broker, one after the other.
#include "trading/outgoing_run.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

namespace vellix_tui {

namespace {

// "order 12 (SELL 50 AAPL STOP 170.00)" out of "order 12 (SELL 50 AAPL STOP 170.00) on ACC-1".
std::string without_account(const std::string& shown) {
  const auto on = shown.rfind(" on ");
  return on == std::string::npos ? shown : shown.substr(0, on);
}

std::string capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

void run_outgoing(const Outgoing& outgoing, vellix_core::broker::BrokerHandle& handle,
                  const ErrorWords& words, const SayLine& say) {
  // Not every failure is a refusal: the cause says whether it was, timed out, or never left
  // for want of a link.
  auto failed = [&](const std::string& what, const vellix_core::Error& error) {
    say(LogLevel::error, fmt::format("{}: {}", capitalised(what), words(error)));
  };
  std::vector<std::string> shortfall;
  std::set<std::string> held;  // symbols whose exit still stands as it was
  for (const PlannedCancel& cancel : outgoing.cancels) {
    const std::string what = "cancel of " + cancel.shown;
    auto answer = handle.cancel_order(cancel.account, cancel.order_id);
    if (answer) {
      say(LogLevel::info, fmt::format("Sent {}: {}", what, *answer));
      continue;
    }
    failed(what, answer.error());
    if (cancel.guards) held.insert(*cancel.guards);
    if (cancel.guards || outgoing.names_shortfall) {
      shortfall.push_back(fmt::format("Not flat: {} is still working", without_account(cancel.shown)));
    }
  }
  for (const PlannedChange& change : outgoing.changes) {
    const std::string what = "change of " + change.shown;
    if (held.count(change.guards) != 0) continue;
    auto answer = handle.modify_order(change.account, change.order_id, change.change);
    if (answer) {
      say(LogLevel::info, fmt::format("Sent {}: {}", what, answer->text));
      continue;
    }
    failed(what, answer.error());
    held.insert(change.guards);
    shortfall.push_back(fmt::format("Not flat: {} is still working", without_account(change.shown)));
  }
  for (const PlannedOrder& order : outgoing.orders) {
    const OrderTicket& t = order.ticket;
    if (held.count(t.symbol) != 0) {
      say(LogLevel::error,
          fmt::format("Not sent: {} - its position's exit is still working as it was", order.shown));
      shortfall.push_back(fmt::format("Not flat: the {} position is still open", t.symbol));
      continue;
    }
    if (t.position_code) {
      auto closed = handle.close_position_checked(*t.position_code, t.symbol);
      if (closed) {
        say(LogLevel::info, fmt::format("Sent {}: {}", order.shown, closed->answer));
        if (closed->not_flat) shortfall.push_back(*closed->not_flat);
        continue;
      }
      failed(order.shown, closed.error());
      if (outgoing.names_shortfall) {
        shortfall.push_back(fmt::format("Not flat: the {} position is still open", t.symbol));
      }
      continue;
    }
    if (order.exact) {
      auto placed = handle.place_ticket(*order.exact);
      if (placed) {
        say(LogLevel::info, fmt::format("Sent {}: {}", order.shown, placed->text));
        continue;
      }
      failed(order.shown, placed.error());
      continue;
    }
    auto answer = handle.place_order(t.symbol, t.side, t.quantity, t.type, t.price, "DAY",
                                     t.position_effect, t.instrument_id);
    if (answer) {
      say(LogLevel::info, fmt::format("Sent {}: {}", order.shown, *answer));
      continue;
    }
    failed(order.shown, answer.error());
    if (outgoing.names_shortfall) {
      shortfall.push_back(fmt::format("Not flat: the {} position is still open", t.symbol));
    }
  }
  for (const std::string& line : outgoing.left) say(LogLevel::warning, line);
  for (std::string& line : shortfall) say(LogLevel::warning, std::move(line));
}

}  // namespace vellix_tui
