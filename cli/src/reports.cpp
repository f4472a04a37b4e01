// Report layouts. Widths are minimums: a longer value is printed whole and shifts its line.
#include "reports.hpp"

#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace vellix_cli {

namespace {

using vellix_core::broker::UnreadSnapshot;
using vellix_core::state::AppState;
using vellix_core::types::Account;

// Fixed-point text with `decimals` places, exact rounding of the binary value (ties to even).
// Non-finite values read as the rest of the program writes them, not as fmt's "nan".
std::string fixed(std::optional<double> value, int decimals) {
  double v = value.value_or(0.0);
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // 0.125 is exact in binary, a true tie, and gives 0.12 with two places; 2.675 is stored slightly
  // below its decimal value and gives 2.67.
  return fmt::format("{:.{}f}", v, decimals);
}

// An absent flag reads as Live, so "Paper" appears only for an account that is marked as such.
const char* paper_or_live(const Account& account) {
  return account.paper.value_or(false) ? "Paper" : "Live";
}

}  // namespace

Missing missing_of(const std::vector<UnreadSnapshot>& unread) {
  Missing missing;
  for (const auto& snapshot : unread) {
    switch (snapshot.kind) {
      case UnreadSnapshot::Kind::positions: missing.positions = true; break;
      case UnreadSnapshot::Kind::orders: missing.orders = true; break;
      case UnreadSnapshot::Kind::metrics: missing.metrics = true; break;
    }
  }
  return missing;
}

ExitStatus report_unread(Command command, const std::vector<UnreadSnapshot>& unread, Output& err) {
  const auto reported = [command](UnreadSnapshot::Kind kind) {
    switch (command) {
      case Command::status: return true;
      case Command::positions: return kind == UnreadSnapshot::Kind::positions;
      case Command::orders: return kind == UnreadSnapshot::Kind::orders;
      default: return false;
    }
  };
  ExitStatus status = ExitStatus::success;
  for (const auto& snapshot : unread) {
    if (!reported(snapshot.kind)) continue;
    println(err, "{}", snapshot.reason);
    status = ExitStatus::failure;
  }
  return status;
}

void print_status(const AppState& state, Output& out) { print_status_without(state, Missing{}, out); }

void print_status_without(const AppState& state, const Missing& missing, Output& out) {
  println(out, "=== Account Status ===");
  if (state.current_account) {
    const Account& account = *state.current_account;
    println(out, "Account:  {} ({})", account.id, text_or_unknown(account.account_code));
    println(out, "Type:     {}", paper_or_live(account));
    if (account.currency) println(out, "Currency: {}", *account.currency);
  }
  if (state.metrics) {
    const auto& m = *state.metrics;
    println(out, "");
    println(out, "--- Metrics ---");
    if (m.equity) println(out, "Equity:          {:>12}", fixed(m.equity, 2));
    if (m.cashWithoutLoan) println(out, "Cash Balance:    {:>12}", fixed(m.cashWithoutLoan, 2));
    if (m.availableFunds) println(out, "Available Funds: {:>12}", fixed(m.availableFunds, 2));
    if (m.openPl) println(out, "Open P&L:        {:>12}", fixed(m.openPl, 2));
    if (m.initialMargin) println(out, "Initial Margin:  {:>12}", fixed(m.initialMargin, 2));
  }
  println(out, "");
  if (!missing.positions) println(out, "Positions: {}", state.positions.size());
  if (!missing.orders) println(out, "Orders:    {}", state.orders.size());
}

void print_positions(const AppState& state, Output& out) {
  if (state.positions.empty()) {
    println(out, "No open positions.");
    return;
  }
  println(out, "{:<10} {:>8} {:>12} {:>12}", "Symbol", "Qty", "Cost", "Cost Basis");
  println(out, "{}", std::string(46, '-'));
  for (const auto& position : state.positions) {
    // A copy, so that the position's code can stand in for a missing symbol without changing the
    // state. With neither, the cell shows "?".
    std::optional<std::string> symbol = position.symbol;
    if (!symbol && position.positionKey) symbol = position.positionKey->positionCode;
    println(out, "{:<10} {:>8} {:>12} {:>12}", text_or_unknown(symbol),
            fixed(position.quantity, 1), fixed(position.cost, 2), fixed(position.costBasis, 2));
  }
}

// Each order takes one line, whatever its number of legs. An order with neither legs nor a limit
// price, as a market order may be, shows 0.00 as its price.
void print_orders(const AppState& state, Output& out) {
  if (state.orders.empty()) {
    println(out, "No pending orders.");
    return;
  }
  println(out, "{:<10} {:>6} {:>8} {:>8} {:>10} {:>10}", "Symbol", "Side", "Type", "Qty", "Price",
          "Status");
  println(out, "{}", std::string(58, '-'));
  for (const auto& order : state.orders) {
    // The legs carry what the broker will execute when it reports legs; a broker that
    // reports none (IBKR) puts the figures on the order itself.
    std::optional<double> quantity = order.quantity;
    std::optional<double> price = order.limitPrice;
    // Quantity and price are replaced together, so a line does not mix a leg's figure with one of
    // the order. Only the first leg is shown. An empty list of legs counts as none and keeps the
    // order's own figures.
    if (order.legs && !order.legs->empty()) {
      quantity = order.legs->front().quantity;
      price = order.legs->front().price;
    }
    println(out, "{:<10} {:>6} {:>8} {:>8} {:>10} {:>10}", text_or_unknown(order.instrument),
            text_or_unknown(order.side), text_or_unknown(order.type), fixed(quantity, 1),
            fixed(price, 2), text_or_unknown(order.status));
  }
}

// The current account's line ends in " *"; without a current account no line is marked. Missing
// asset types leave their place empty, so such a line ends right after "Live" or "Paper" and a
// space, or in the marker.
void print_accounts(const AppState& state, Output& out) {
  println(out, "=== Accounts ===");
  const std::optional<std::string> current_id = state.current_account_id();
  for (const auto& account : state.accounts) {
    std::string asset_types;
    if (account.trade_asset_types) asset_types = fmt::format("{}", fmt::join(*account.trade_asset_types, ", "));
    const char* marker = current_id && *current_id == account.id ? " *" : "";
    println(out, "  {} ({}) - {} {}{}", account.id, text_or_unknown(account.account_code),
            paper_or_live(account), asset_types, marker);
  }
}

}  // namespace vellix_cli
