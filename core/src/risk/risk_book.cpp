#include "risk/risk_book.hpp"

#include <type_traits>
#include <utility>

#include "risk/clock.hpp"
#include "risk/day_pnl.hpp"

namespace vellix_core::risk {

std::int64_t RiskBook::wall_now_ms() { return now_unix() * 1000; }

RiskBook::RiskBook(config::RiskConfig limits, std::shared_ptr<DayLossTracker> tracker, Clock clock)
    : limits_(std::move(limits)), tracker_(std::move(tracker)), clock_(std::move(clock)) {}

void RiskBook::seed(const state::AppState& state) {
  {
    std::lock_guard lock(mutex_);
    account_ = state.current_account_id();
    view_.positions = state.positions;
    view_.orders = state.orders;
    for (const auto& instrument : state.instruments) {
      if (instrument.symbol) view_.instruments[*instrument.symbol] = instrument;
    }
    if (state.metrics) view_.day_pnl = day_pnl_of(*state.metrics);
  }
  changed_.notify_all();
}

bool RiskBook::is_current(const std::string& account_id) const {
  return account_id.empty() || !account_ || *account_ == account_id;
}

// Another account's figures are not this one's: they go until its own arrive.
void RiskBook::switch_to(const std::optional<std::string>& account_id) {
  if (account_id == account_) return;
  account_ = account_id;
  view_.positions.clear();
  view_.orders.clear();
  view_.day_pnl.reset();
  streamed_positions_ = false;
  streamed_orders_ = false;
}

void RiskBook::observe(const broker::BrokerEvent& event) {
  std::optional<double> day_pnl;
  {
    std::lock_guard lock(mutex_);
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          namespace ev = broker::event;
          if constexpr (std::is_same_v<E, ev::Accounts>) {
            if (e.current) switch_to(e.current->id);
          } else if constexpr (std::is_same_v<E, ev::AccountSwitched>) {
            switch_to(e.account_id);
          } else if constexpr (std::is_same_v<E, ev::AccountMetrics>) {
            if (!is_current(e.account_id)) return;
            if (auto pnl = day_pnl_of(e.metrics)) {
              view_.day_pnl = pnl;
              day_pnl = pnl;
            }
          } else if constexpr (std::is_same_v<E, ev::Orders>) {
            if (!is_current(e.account_id)) return;
            view_.orders = e.orders;
            streamed_orders_ = true;
          } else if constexpr (std::is_same_v<E, ev::Positions>) {
            if (!is_current(e.account_id)) return;
            view_.positions = e.positions;
            streamed_positions_ = true;
          } else if constexpr (std::is_same_v<E, ev::Instruments>) {
            for (const auto& instrument : e.instruments) {
              if (instrument.symbol) view_.instruments[*instrument.symbol] = instrument;
            }
          } else if constexpr (std::is_same_v<E, ev::PriceUpdate>) {
            auto& stored = view_.quotes[e.quote.symbol];
            stored.quote.symbol = e.quote.symbol;
            // An update may carry one side only; the other stays as last quoted.
            if (e.quote.bid) stored.quote.bid = e.quote.bid;
            if (e.quote.ask) stored.quote.ask = e.quote.ask;
            if (e.quote.last) stored.quote.last = e.quote.last;
            if (e.quote.time) stored.quote.time = e.quote.time;
            if (e.quote.delayed) stored.quote.delayed = e.quote.delayed;
            stored.received_ms = clock_();
          }
        },
        event);
  }
  // The tracker may write its state file: not under this lock.
  if (tracker_ && day_pnl) tracker_->observe_day_pnl(*day_pnl, clock_() / 1000);
  changed_.notify_all();
}

bool RiskBook::follows_account() const {
  std::lock_guard lock(mutex_);
  return streamed_positions_ && streamed_orders_;
}

std::optional<std::string> RiskBook::account() const {
  std::lock_guard lock(mutex_);
  return account_;
}

AccountView RiskBook::view_locked() const {
  AccountView view = view_;
  // A login that manages several accounts may list their orders together.
  if (account_) {
    std::erase_if(view.orders, [&](const types::Order& order) { return order.account && *order.account != *account_; });
  }
  if (tracker_) {
    if (!view.day_pnl) view.day_pnl = tracker_->day_pnl();
    view.lock = tracker_->lock(clock_() / 1000);
  }
  return view;
}

AccountView RiskBook::view() const {
  std::lock_guard lock(mutex_);
  return view_locked();
}

void RiskBook::remember_instrument(const std::string& symbol, types::Instrument instrument) {
  std::lock_guard lock(mutex_);
  view_.instruments.insert_or_assign(symbol, std::move(instrument));
}

bool RiskBook::wait_until(const std::function<bool(const AccountView&)>& ready,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return ready(view_locked()); });
}

}  // namespace vellix_core::risk
