// RiskBook: the order check's view of the account, kept from the broker's events by whoever
// reads them (the screen's loop, a command that streams) and read by the risk handle on any
// thread. It hands the day's P&L on to the daily loss tracker when there is one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broker/event_sink.hpp"
#include "broker/state.hpp"
#include "config/config.hpp"
#include "risk/day_loss.hpp"
#include "risk/order_check.hpp"

namespace vellix_core::risk {

class RiskBook final : public broker::EventSink {
 public:
  // Unix milliseconds; a test passes its own. The default is the daily loss lock's clock
  // (risk::now_unix, which VELLIX_DEBUG_NOW may set), so the lock and the check agree on the day.
  using Clock = std::function<std::int64_t()>;
  static std::int64_t wall_now_ms();

  explicit RiskBook(config::RiskConfig limits, std::shared_ptr<DayLossTracker> tracker = nullptr,
                    Clock clock = &RiskBook::wall_now_ms);

  // The limits the check holds the account to.
  [[nodiscard]] const config::RiskConfig& limits() const noexcept { return limits_; }

  // What connecting read: the account, its positions, orders, instruments and day P&L. Quotes
  // are left out: nothing says when they arrived. The day P&L is the check's alone: the lock
  // trips on the stream's figures, which a program that reads the stream for itself (the
  // risk report) hands to a lock of its own.
  void seed(const state::AppState& state);
  void observe(const broker::BrokerEvent& event) override;

  // True once a stream gave both positions and orders: they are then as current as the push.
  [[nodiscard]] bool follows_account() const;
  // The account the figures are of, once the broker named it.
  [[nodiscard]] std::optional<std::string> account() const;
  [[nodiscard]] AccountView view() const;
  [[nodiscard]] std::int64_t now_ms() const { return clock_(); }
  // The daily loss tracker the day's P&L goes to, if any (a front end prints its notices).
  [[nodiscard]] const std::shared_ptr<DayLossTracker>& tracker() const noexcept { return tracker_; }

  // An instrument looked up for its increments, kept for the session.
  void remember_instrument(const std::string& symbol, types::Instrument instrument);

  // Waits at most `timeout` for `ready` to hold of the view; true when it does.
  [[nodiscard]] bool wait_until(const std::function<bool(const AccountView&)>& ready,
                                std::chrono::milliseconds timeout) const;

 private:
  bool is_current(const std::string& account_id) const;
  void switch_to(const std::optional<std::string>& account_id);
  AccountView view_locked() const;

  const config::RiskConfig limits_;
  const std::shared_ptr<DayLossTracker> tracker_;
  const Clock clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<std::string> account_;
  AccountView view_;
  bool streamed_positions_ = false;
  bool streamed_orders_ = false;
};

}  // namespace vellix_core::risk
