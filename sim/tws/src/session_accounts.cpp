// A session's answers about accounts: managed accounts, positions, the account summary and
// P&L (the account's and one position's), with the updates as the figures change.
#include <algorithm>

#include <fmt/format.h>

#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"

namespace tws_sim {

// The request carries no id of its own, so -1 goes to scripted() in its place.
void Session::answer_managed_accounts(std::string_view name) {
  if (!scripted(name, -1)) send(managed_accounts(scenario_.managed_accounts));
}

void Session::answer_positions(std::string_view name) {
  if (scripted(name, -1)) return;
  // Set only once no scripted answer has taken over. From then until the cancel, place_order also
  // sends the position an order changed.
  positions_subscribed_ = true;
  for (const auto& p : book_.positions()) send(position_data(p));
  send(position_end());
}

void Session::cancel_positions(std::string_view /*name*/) { positions_subscribed_ = false; }

void Session::answer_account_summary(std::string_view name, const AccountSummaryRequest& request) {
  // The id stays active until its cancel, even when the answer is scripted. Reuse is reported as a
  // violation, but the request is still answered.
  if (!summary_requests_.insert(request.request_id).second) {
    violation(fmt::format("REQ_ACCOUNT_SUMMARY reuses the active request id {}", request.request_id));
  }
  if (!scripted(name, request.request_id)) send_account_summary(request);
}

void Session::cancel_account_summary(std::string_view /*name*/, long long request_id) {
  summary_requests_.erase(request_id);
}

// Splits the comma-separated tags into plain tags and ledger currencies, then filters each
// account's rows by them. "NetLiquidation,$LEDGER:EUR" selects the NetLiquidation summary rows and
// the EUR ledger rows.
void Session::send_account_summary(const AccountSummaryRequest& request) {
  std::set<std::string, std::less<>> tags;
  std::set<std::string, std::less<>> ledger_currencies;
  bool ledger_all = false;
  std::string_view rest = request.tags;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view tag = rest.substr(0, comma);
    // The last tag has no comma after it. Without the npos case, comma + 1 would wrap to 0 and the
    // loop would read the same tag forever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (tag == "$LEDGER") {
      ledger_currencies.insert("BASE");
    } else if (tag == "$LEDGER:ALL") {
      // Has to be tested before the general prefix below, which would otherwise take ALL for a
      // currency.
      ledger_all = true;
    } else if (tag.rfind("$LEDGER:", 0) == 0) {
      ledger_currencies.insert(std::string(tag.substr(8)));
    } else if (!tag.empty()) {
      tags.insert(std::string(tag));
    }
  }
  for (const auto& account : scenario_.managed_accounts) {
    auto it = scenario_.account_figures.find(account);
    // An account without figures adds no rows; the end message still goes out.
    if (it == scenario_.account_figures.end()) continue;
    for (const auto& row : it->second.summary) {
      if (tags.count(row.tag)) send(account_summary(request.request_id, account, row));
    }
    for (const auto& [currency, rows] : it->second.ledger) {
      if (!ledger_all && !ledger_currencies.count(currency)) continue;
      for (const auto& row : rows) send(account_summary(request.request_id, account, row));
    }
  }
  send(account_summary_end(request.request_id));
}

void Session::answer_pnl(std::string_view name, const PnlRequest& request) {
  if (scripted(name, request.request_id)) return;
  const auto now = Clock::now();
  book_.advance(now);
  const PnL figures = book_.pnl(request.account, now);
  send(pnl(version_, request.request_id, figures));
  pnl_requests_[request.request_id] = {request.account, figures};
  if (scenario_.pnl_interval.count() > 0 && !next_pnl_) next_pnl_ = now + scenario_.pnl_interval;
}

void Session::cancel_pnl(std::string_view /*name*/, long long request_id) { pnl_requests_.erase(request_id); }

// A contract the account holds no position in gets no answer, as TWS gives none; the
// request stays, so a position opened later is reported.
void Session::answer_pnl_single(std::string_view name, const PnlSingleRequest& request) {
  if (scripted(name, request.request_id)) return;
  const auto now = Clock::now();
  book_.advance(now);
  const auto figures = book_.pnl_single(request.account, request.con_id, now);
  if (figures) send(pnl_single(version_, request.request_id, *figures));
  pnl_single_requests_[request.request_id] = {request.account, request.con_id, figures};
}

void Session::cancel_pnl_single(std::string_view /*name*/, long long request_id) {
  pnl_single_requests_.erase(request_id);
}

void Session::send_pnl_updates(Clock::time_point now, bool all) {
  for (auto& [request_id, watch] : pnl_requests_) {
    const PnL figures = book_.pnl(watch.account, now);
    if (!all && watch.sent == figures) continue;
    send(pnl(version_, request_id, figures));
    watch.sent = figures;
  }
  for (auto& [request_id, watch] : pnl_single_requests_) {
    const auto figures = book_.pnl_single(watch.account, watch.con_id, now);
    if (!figures || (!all && watch.sent == figures)) continue;
    send(pnl_single(version_, request_id, *figures));
    watch.sent = figures;
  }
}

// Changed figures go out at most every pnlUpdateMs; with pnlIntervalMs every figure is
// repeated that often, changed or not.
std::optional<Session::Clock::time_point> Session::pnl_tick(Clock::time_point now) {
  if (pnl_requests_.empty() && pnl_single_requests_.empty()) {
    next_pnl_.reset();
    next_pnl_check_.reset();
    return std::nullopt;
  }
  if (next_pnl_ && now >= *next_pnl_) {
    send_pnl_updates(now, true);
    next_pnl_ = now + scenario_.pnl_interval;
  }
  if (!next_pnl_check_) next_pnl_check_ = now + scenario_.pnl_update;
  if (now >= *next_pnl_check_) {
    send_pnl_updates(now, false);
    next_pnl_check_ = now + scenario_.pnl_update;
  }
  return next_pnl_ ? std::min(*next_pnl_, *next_pnl_check_) : *next_pnl_check_;
}

std::optional<Session::Clock::time_point> Session::tick(Clock::time_point now) {
  std::optional<Clock::time_point> due;
  const auto sooner = [&](std::optional<Clock::time_point> t) {
    if (t) due = due ? std::min(*due, *t) : t;
  };
  sooner(market_data_tick(now));
  sooner(order_push_tick(now));
  sooner(position_push_tick(now));
  sooner(book_tick(now));
  sooner(pnl_tick(now));
  return due;
}

}  // namespace tws_sim
