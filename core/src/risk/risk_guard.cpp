#include "risk/risk_guard.hpp"

#include <utility>

#include <fmt/format.h>

#include "broker/protection.hpp"
#include "risk/clock.hpp"
#include "risk/daily_loss_lock.hpp"
#include "risk/risk_rule.hpp"

namespace vellix_core::risk {
namespace {

bool any_limit(const config::RiskConfig& limits) {
  return limits.max_order_quantity || limits.max_order_value || limits.max_position_quantity ||
         limits.max_position_value || limits.price_band_percent || limits.max_open_orders || limits.max_daily_loss;
}

// The plain order's one price is the limit of a priced order, else the trigger of a stop.
std::optional<types::OrderTicket> ticket_of(const std::string& symbol, const std::string& side, double quantity,
                                            const std::string& order_type, std::optional<double> price) {
  const auto parsed_side = types::parse_order_side(side);
  const auto type = types::parse_order_type(order_type);
  if (!parsed_side || !type) return std::nullopt;
  types::OrderTicket ticket;
  ticket.symbol = symbol;
  ticket.side = *parsed_side;
  ticket.type = *type;
  ticket.quantity = quantity;
  if (types::needs_limit_price(*type)) {
    ticket.limit_price = price;
  } else if (types::needs_stop_price(*type)) {
    ticket.stop_price = price;
  }
  return ticket;
}

std::optional<std::string> symbol_of(const CheckRequest& request, const AccountView& view) {
  if (const auto* order = std::get_if<NewOrder>(&request)) return order->ticket.symbol;
  if (const auto* protect = std::get_if<ProtectPosition>(&request)) return protect->symbol;
  if (const auto* change = std::get_if<ChangeOrder>(&request)) {
    for (const auto& order : view.orders) {
      if (order.orderChainId == change->order_id || order.orderId == change->order_id) {
        return broker::order_instrument(order);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

RiskGuardHandle::RiskGuardHandle(std::shared_ptr<broker::BrokerHandle> inner, std::shared_ptr<RiskBook> book,
                                 RiskSources sources)
    : ForwardingHandle(std::move(inner)), book_(std::move(book)), sources_(sources) {}

void RiskGuardHandle::add_instrument(AccountView& view, const std::string& symbol) {
  if (sources_.looks_up_instruments && !view.instruments.contains(symbol)) {
    bool first = false;
    {
      std::lock_guard lock(lookups_mutex_);
      first = looked_up_.try_emplace(symbol, false).second;
    }
    if (first) {
      // A failed lookup leaves the increments unknown, and an unknown increment refuses nothing.
      if (auto found = inner().get_instrument_info(symbol)) {
        book_->remember_instrument(symbol, *found);
        view.instruments.insert_or_assign(symbol, std::move(*found));
      }
    }
  }
}

Result<AccountView> RiskGuardHandle::view_for(const CheckRequest& request) {
  AccountView view = book_->view();
  const bool weighs_account = std::holds_alternative<NewOrder>(request) || std::holds_alternative<ChangeOrder>(request);
  const bool needs_account = any_limit(book_->limits()) || view.lock.has_value();
  if (weighs_account && sources_.reads_account && !book_->follows_account() && needs_account) {
    auto positions = inner().get_positions();
    if (!positions) {
      return risk_refusal(fmt::format("the positions could not be read to check the order against the limits: {}",
                                      positions.error().text()));
    }
    auto orders = inner().get_orders();
    if (!orders) {
      return risk_refusal(fmt::format("the working orders could not be read to check the order against the limits: {}",
                                      orders.error().text()));
    }
    view.positions = std::move(*positions);
    // TWS lists the working orders of every account the login manages; another account's
    // order neither counts against this one's limits nor protects its positions.
    const auto account = book_->account();
    view.orders.clear();
    for (auto& order : *orders) {
      if (!account || !order.account || *order.account == *account) view.orders.push_back(std::move(order));
    }
  }
  if (auto symbol = symbol_of(request, view)) add_instrument(view, *symbol);
  return view;
}

Result<void> RiskGuardHandle::check(const CheckRequest& request) {
  // Closes and cancels only lower risk: nothing to read for them.
  if (std::holds_alternative<ClosePosition>(request) || std::holds_alternative<CancelOrders>(request)) {
    return check_order(book_->limits(), AccountView{}, request, book_->now_ms());
  }
  auto view = view_for(request);
  if (!view) return std::move(view).error();
  return check_order(book_->limits(), *view, request, book_->now_ms());
}

Result<std::string> RiskGuardHandle::place_order(const std::string& symbol, const std::string& side, double quantity,
                                                 const std::string& order_type, std::optional<double> price,
                                                 const std::string& time_in_force,
                                                 const std::optional<std::string>& position_effect,
                                                 const std::optional<std::string>& instrument_id) {
  // Words the check cannot read are the adapter's to refuse; it never sends them.
  if (auto ticket = ticket_of(symbol, side, quantity, order_type, price)) {
    if (auto checked = check(NewOrder{*ticket}); !checked) return std::move(checked).error();
  }
  return inner().place_order(symbol, side, quantity, order_type, price, time_in_force, position_effect,
                             instrument_id);
}
Result<broker::OrderAnswer> RiskGuardHandle::place_ticket(const types::OrderTicket& ticket) {
  if (auto checked = check(NewOrder{ticket}); !checked) return std::move(checked).error();
  return inner().place_ticket(ticket);
}
Result<broker::OrderAnswer> RiskGuardHandle::modify_order(const std::string& account_id,
                                                          const std::string& order_chain_id,
                                                          const types::OrderChange& change) {
  if (auto checked = check(ChangeOrder{order_chain_id, change}); !checked) return std::move(checked).error();
  return inner().modify_order(account_id, order_chain_id, change);
}
Result<broker::OrderAnswer> RiskGuardHandle::protect_position(const std::string& position_code,
                                                              const std::string& symbol,
                                                              const types::ProtectionChange& change) {
  if (auto checked = check(ProtectPosition{symbol, change}); !checked) return std::move(checked).error();
  return inner().protect_position(position_code, symbol, change);
}
Result<broker::CancelAllAnswer> RiskGuardHandle::cancel_all_orders(const std::optional<std::string>& symbol) {
  if (auto checked = check(CancelOrders{}); !checked) return std::move(checked).error();
  return inner().cancel_all_orders(symbol);
}
Result<std::string> RiskGuardHandle::cancel_order(const std::string& account_id, const std::string& order_chain_id) {
  if (auto checked = check(CancelOrders{}); !checked) return std::move(checked).error();
  return inner().cancel_order(account_id, order_chain_id);
}
Result<std::string> RiskGuardHandle::close_position(const std::string& position_code, const std::string& symbol) {
  if (auto checked = check(ClosePosition{symbol}); !checked) return std::move(checked).error();
  return inner().close_position(position_code, symbol);
}
Result<broker::CloseAnswer> RiskGuardHandle::close_position_checked(const std::string& position_code,
                                                                    const std::string& symbol) {
  if (auto checked = check(ClosePosition{symbol}); !checked) return std::move(checked).error();
  return inner().close_position_checked(position_code, symbol);
}


void guard_risk(broker::BrokerSession& session, const config::RiskConfig& limits, RiskSources sources,
                std::shared_ptr<DayLossTracker> tracker) {
  auto book = std::make_shared<RiskBook>(limits, std::move(tracker));
  book->seed(session.state);
  session.risk_feed = book;
  session.handle = std::make_shared<RiskGuardHandle>(std::move(session.handle), std::move(book), sources);
}

std::shared_ptr<DayLossTracker> open_day_loss_lock(const config::RiskConfig& limits,
                                                   const broker::BrokerSession& session) {
  if (!limits.max_daily_loss && !limits.warn_daily_loss) return nullptr;
  const auto account = session.state.current_account_id();
  if (!account || !session.handle) return nullptr;
  auto lock = DailyLossLock::open(limits, session.handle->broker_name(), *account, now_unix());
  if (!lock) return nullptr;
  return std::shared_ptr<DayLossTracker>(std::move(*lock));
}

std::shared_ptr<DailyLossLock> daily_loss_lock_of(const std::shared_ptr<broker::EventSink>& feed) {
  auto book = std::dynamic_pointer_cast<RiskBook>(feed);
  if (!book) return nullptr;
  return std::dynamic_pointer_cast<DailyLossLock>(book->tracker());
}

std::vector<std::string> take_risk_notices(const std::shared_ptr<broker::EventSink>& feed) {
  auto lock = daily_loss_lock_of(feed);
  if (!lock) return {};
  return lock->take_notices();
}

LiveNeeds live_needs(const config::RiskConfig& limits, bool priced) {
  const bool values = limits.max_order_value || limits.max_position_value;
  return {.quote = (limits.price_band_percent && priced) || (values && !priced),
          .day_pnl = limits.max_daily_loss.has_value()};
}

bool has_live_figures(const LiveNeeds& needs, const AccountView& view, const std::string& symbol,
                      std::int64_t now_ms) {
  if (needs.day_pnl && !view.day_pnl && !view.lock) return false;
  if (needs.quote) {
    auto quote = view.quotes.find(symbol);
    if (quote == view.quotes.end()) return false;
    const auto& q = quote->second.quote;
    if (!q.bid || !q.ask) return false;
    if (now_ms - quote->second.received_ms > kQuoteLiveFor.count()) return false;
  }
  return true;
}

}  // namespace vellix_core::risk
