// The one check every order request passes before it leaves: the trader's limits of [risk],
// the instrument's increments and the day's loss, over a plain view of the account. Pure: the
// time is a parameter and nothing is read or sent.
//
//   AccountView view = book.view();
//   if (auto checked = check_order(config.risk, view, NewOrder{ticket}, now_ms); !checked)
//     return checked.error();  // "Refused: the order's value ... is above max_order_value ..."
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"
#include "records/order_ticket.hpp"
#include "records/records.hpp"
#include "risk/day_loss.hpp"

namespace vellix_core::risk {

// A quote older than this is no longer the market (the screen marks it stale at the same age).
inline constexpr std::chrono::milliseconds kQuoteLiveFor{30'000};

struct ViewQuote {
  types::PriceQuote quote;
  // When it arrived here (Unix milliseconds): the broker's own time may be an exchange's.
  std::int64_t received_ms = 0;
};

// What the check reads of the account: the current account's positions and every working
// order (any client's), the quotes and instruments by symbol, and the day's loss.
struct AccountView {
  std::vector<types::Position> positions;
  std::vector<types::Order> orders;
  std::map<std::string, ViewQuote> quotes;
  std::map<std::string, types::Instrument> instruments;
  std::optional<double> day_pnl;
  std::optional<LossLock> lock;
};

// What is asked. A new order (place, a ticket with its bracket); a change of a working order
// (ids as cancel_order takes them); a position's exits; a close; a cancel or cancel-all.
struct NewOrder {
  types::OrderTicket ticket;
};
struct ChangeOrder {
  std::string order_id;
  types::OrderChange change;
};
struct ProtectPosition {
  std::string symbol;
  types::ProtectionChange change;
};
struct ClosePosition {
  std::string symbol;
};
struct CancelOrders {};
using CheckRequest = std::variant<NewOrder, ChangeOrder, ProtectPosition, ClosePosition, CancelOrders>;

// Nothing when the request may go; else Error::risk_limit naming the rule and its figures.
// Closes, cancels and exits (a bracket's children, protections, a stop that reduces) pass
// the loss rule, the price band and the caps; a change that only lowers risk always passes.
[[nodiscard]] Result<void> check_order(const config::RiskConfig& limits, const AccountView& view,
                                       const CheckRequest& request, std::int64_t now_ms);

}  // namespace vellix_core::risk
