// The risk handle: every order operation runs the order check over the book's view of the
// account and is refused before the adapter sees it; reads pass through. Connecting puts it
// between the configured-account guard and the adapter.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broker/broker.hpp"
#include "broker/forwarding_handle.hpp"
#include "config/config.hpp"
#include "risk/daily_loss_lock.hpp"
#include "risk/order_check.hpp"
#include "risk/risk_book.hpp"

namespace vellix_core::risk {

// Where the check's figures come from besides the book, which differs by broker.
struct RiskSources {
  // The adapter answers get_positions and get_orders from the broker (IBKR); else the book's
  // seed and stream are all there is (DXtrade, whose reads come from the push).
  bool reads_account = false;
  // Instruments are looked up through get_instrument_info (IBKR's contract details); else only
  // what the broker pushed is known, and nothing goes on the wire ahead of a refusal.
  bool looks_up_instruments = false;
};

class RiskGuardHandle final : public broker::ForwardingHandle {
 public:
  // The book holds the limits.
  RiskGuardHandle(std::shared_ptr<broker::BrokerHandle> inner, std::shared_ptr<RiskBook> book, RiskSources sources);

  [[nodiscard]] const std::shared_ptr<RiskBook>& book() const noexcept { return book_; }

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket& ticket) override;
  Result<broker::OrderAnswer> modify_order(const std::string& account_id, const std::string& order_chain_id,
                                           const types::OrderChange& change) override;
  Result<broker::OrderAnswer> protect_position(const std::string& position_code, const std::string& symbol,
                                               const types::ProtectionChange& change) override;
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override;
  Result<std::string> cancel_order(const std::string& account_id, const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  Result<broker::CloseAnswer> close_position_checked(const std::string& position_code,
                                                     const std::string& symbol) override;


 private:
  Result<void> check(const CheckRequest& request);
  // The view the check reads: the book's, with positions and orders read afresh when no
  // stream keeps them and a limit needs them, and the symbol's increments.
  Result<AccountView> view_for(const CheckRequest& request);
  void add_instrument(AccountView& view, const std::string& symbol);

  const std::shared_ptr<RiskBook> book_;
  const RiskSources sources_;
  std::mutex lookups_mutex_;
  // Symbols looked up already, found or not: one lookup a session, not one an order.
  std::map<std::string, bool> looked_up_;
};

// Puts the session's handle behind a risk handle with `limits` and a book seeded from the
// session's state (`tracker` receives the day's P&L), and sets session.risk_feed to the book.
void guard_risk(broker::BrokerSession& session, const config::RiskConfig& limits, RiskSources sources,
                std::shared_ptr<DayLossTracker> tracker);

// The account's daily loss lock, shared through its state file with every program on the
// account, when a daily loss limit is set and the session names its account; nothing when
// no state folder can be named (the check then holds the limit in memory).
[[nodiscard]] std::shared_ptr<DayLossTracker> open_day_loss_lock(const config::RiskConfig& limits,
                                                                 const broker::BrokerSession& session);

// The daily loss lock behind a session's risk feed, when it has one (a program that flattens
// on the daily loss runs the flatten with it).
[[nodiscard]] std::shared_ptr<DailyLossLock> daily_loss_lock_of(const std::shared_ptr<broker::EventSink>& feed);

// The daily loss lock's lines for the trader (the lock set, the warning, a damaged or
// unwritable state file) queued since the last call, from a session's risk feed.
[[nodiscard]] std::vector<std::string> take_risk_notices(const std::shared_ptr<broker::EventSink>& feed);

// The figures only a stream brings that the limits need to judge an order: the band a live
// quote for a priced order, the value caps a quote for one that names no price, the daily
// loss the day's P&L.
struct LiveNeeds {
  bool quote = false;
  bool day_pnl = false;
  bool any() const noexcept { return quote || day_pnl; }
};
[[nodiscard]] LiveNeeds live_needs(const config::RiskConfig& limits, bool priced);
// The view holds them for an order of `symbol`.
[[nodiscard]] bool has_live_figures(const LiveNeeds& needs, const AccountView& view, const std::string& symbol,
                                    std::int64_t now_ms);

}  // namespace vellix_core::risk
