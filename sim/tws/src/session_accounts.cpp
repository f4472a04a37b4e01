// A session's answers about accounts: managed accounts, positions, the account summary and
// P&L, with the P&L updates repeated at the scenario's interval.
#include <algorithm>

#include <fmt/format.h>

#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/session.hpp"

namespace tws_sim {

void Session::answer_managed_accounts(std::string_view name) {
  if (!scripted(name, -1)) send(managed_accounts(scenario_.managed_accounts));
}

void Session::answer_positions(std::string_view name) {
  if (scripted(name, -1)) return;
  positions_subscribed_ = true;
  for (const auto& p : book_.positions()) send(position_data(p));
  send(position_end());
}

void Session::cancel_positions(std::string_view /*name*/) { positions_subscribed_ = false; }

void Session::answer_account_summary(std::string_view name, const AccountSummaryRequest& request) {
  if (!summary_requests_.insert(request.request_id).second) {
    violation(fmt::format("REQ_ACCOUNT_SUMMARY reuses the active request id {}", request.request_id));
  }
  if (!scripted(name, request.request_id)) send_account_summary(request);
}

void Session::cancel_account_summary(std::string_view /*name*/, long long request_id) {
  summary_requests_.erase(request_id);
}

void Session::send_account_summary(const AccountSummaryRequest& request) {
  std::set<std::string, std::less<>> tags;
  std::set<std::string, std::less<>> ledger_currencies;
  bool ledger_all = false;
  std::string_view rest = request.tags;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view tag = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (tag == "$LEDGER") {
      ledger_currencies.insert("BASE");
    } else if (tag == "$LEDGER:ALL") {
      ledger_all = true;
    } else if (tag.rfind("$LEDGER:", 0) == 0) {
      ledger_currencies.insert(std::string(tag.substr(8)));
    } else if (!tag.empty()) {
      tags.insert(std::string(tag));
    }
  }
  for (const auto& account : scenario_.managed_accounts) {
    auto it = scenario_.account_figures.find(account);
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
  pnl_requests_[request.request_id] = request.account;
  send_pnl(request.request_id, request.account);
}

void Session::cancel_pnl(std::string_view /*name*/, long long request_id) { pnl_requests_.erase(request_id); }

// One PNL_SINGLE for a position the book holds, figured at the symbol's scenario price:
// daily and unrealized P&L (price - average cost) x quantity, realized 0, value price x
// quantity. Like TWS, nothing for a contract the account does not hold.
void Session::answer_pnl_single(std::string_view name, const PnlSingleRequest& request) {
  if (scripted(name, request.request_id)) return;
  for (const auto& p : book_.positions()) {
    if (p.account != request.account || p.contract.con_id != request.con_id) continue;
    const double unrealized = (p.contract.price - p.average_cost) * p.quantity;
    send(pnl_single(request.request_id, p.quantity, unrealized, unrealized, 0.0, p.contract.price * p.quantity));
    return;
  }
}

void Session::send_pnl(long long request_id, const std::string& account) {
  auto it = scenario_.pnl.find(account);
  send(pnl(version_, request_id, it != scenario_.pnl.end() ? it->second : PnL{}));
  if (scenario_.pnl_interval.count() > 0 && !next_pnl_) next_pnl_ = Clock::now() + scenario_.pnl_interval;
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
  if (!next_pnl_ || pnl_requests_.empty()) {
    next_pnl_.reset();
    return due;
  }
  if (now >= *next_pnl_) {
    for (const auto& [request_id, account] : pnl_requests_) {
      auto it = scenario_.pnl.find(account);
      send(pnl(version_, request_id, it != scenario_.pnl.end() ? it->second : PnL{}));
    }
    next_pnl_ = now + scenario_.pnl_interval;
  }
  sooner(next_pnl_);
  return due;
}

}  // namespace tws_sim
