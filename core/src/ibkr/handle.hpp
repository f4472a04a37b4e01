// IbkrHandle: a connected TWS / IB Gateway as a shared BrokerHandle.
//
// Shared by the session, the streamer and the streaming threads. Its mutable parts each have
// their own lock, held only to copy or swap: the client (taken out by disconnect), the current
// account id (replaced by switch_account), the order pacing and the shutdown flag the threads
// watch.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "broker/broker.hpp"
#include "broker/order_pacing.hpp"
#include "ibkr/contract_rules.hpp"
#include "ibkr/history.hpp"
#include "ibkr/order_build.hpp"
#include "ibkr/pnl_feed.hpp"
#include "ibkr/position_pnl_feed.hpp"
#include "ibkr/quote_feed.hpp"
#include "ibkr/timing.hpp"
#include "ibkr/tws/client.hpp"

namespace vellix_core::ibkr {

class IbkrHandle final : public broker::BrokerHandle {
 public:
  IbkrHandle(std::shared_ptr<tws::TwsApi> client, std::string account_id,
             std::shared_ptr<std::atomic<bool>> shutdown, Timing timing = {},
             std::optional<std::int32_t> client_id = std::nullopt);

  // The shared client, or Error::Config "IBKR client disconnected" once disconnect released it.
  [[nodiscard]] Result<std::shared_ptr<tws::TwsApi>> client() const;
  [[nodiscard]] std::string account_id() const;
  const std::shared_ptr<std::atomic<bool>>& shutdown_flag() const noexcept { return shutdown_; }
  const Timing& timing() const noexcept { return timing_; }
  // The decimals `symbol`'s amounts go out with (asking TWS once for the session); the most
  // when the details cannot be read.
  Result<WireRules> wire_rules(const std::string& symbol);
  // The session's market data requests; disconnect cancels them all.
  const std::shared_ptr<QuoteFeed>& quotes() const noexcept { return quotes_; }
  // The P&L subscription, kept on the current account; disconnect cancels it.
  const std::shared_ptr<PnlFeed>& pnl() const noexcept { return pnl_; }
  // The per-position P&L subscriptions, kept on the current account's positions; disconnect
  // cancels them.
  const std::shared_ptr<PositionPnlFeed>& position_pnl() const noexcept { return position_pnl_; }

  Result<std::string> place_order(const std::string& symbol, const std::string& side,
                                  double quantity, const std::string& order_type,
                                  std::optional<double> price, const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<broker::OrderAnswer> place_ticket(const vellix_core::types::OrderTicket& ticket) override;
  Result<vellix_core::types::AmountDecimals> amount_decimals(const std::string& symbol) override;
  Result<broker::OrderAnswer> modify_order(const std::string& account_id, const std::string& order_chain_id,
                                           const vellix_core::types::OrderChange& change) override;
  Result<broker::OrderAnswer> protect_position(const std::string& position_code, const std::string& symbol,
                                               const vellix_core::types::ProtectionChange& change) override;
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override;
  Result<std::string> cancel_order(const std::string& account_id,
                                   const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code,
                                     const std::string& symbol) override;
  // TWS has no close of its own: a MARKET order against the stock position of `symbol` as
  // TWS reports it now (the position's code is its symbol). Another contract under the same
  // symbol (an option) is not closed, and says so.
  Result<broker::CloseAnswer> close_position_checked(const std::string& position_code,
                                                     const std::string& symbol) override;
  Result<std::vector<vellix_core::types::SymbolSuggest>> search_symbol(const std::string& text) override;
  Result<vellix_core::types::Instrument> get_instrument_info(const std::string& symbol) override;
  Result<void> switch_account(const std::string& account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<std::vector<vellix_core::types::Position>> get_positions() override;
  Result<std::vector<vellix_core::types::Order>> get_orders() override;
  Result<std::vector<broker::OrderFill>> fills_since(std::int64_t since_unix_seconds) override;
  // Refused without asking TWS while a request now would break TWS's pacing.
  Result<std::vector<vellix_core::types::Bar>> today_bars(const std::string& symbol) override;
  std::string broker_name() const override { return "ibkr"; }
  // Cancels every market data and P&L request with TWS; later subscriptions are refused.
  // Quiet: the session's last release calls it, after a command's last line is out.
  void cancel_subscriptions();
  // Cancels the subscriptions while the connection is still ours, then lets go of the client,
  // which closes the connection once nobody else holds it.
  void disconnect() override;
  // Cancel-all's later cancels wait for their turn in it.
  void set_order_pacing(std::shared_ptr<broker::OrderPacing> pacing) override;

 private:
  std::shared_ptr<broker::OrderPacing> pacing() const;

  Result<broker::OrderAnswer> place_bracket(const std::string& symbol, tws::Order entry, BracketExits exits);

  mutable std::mutex client_mutex_;
  std::shared_ptr<tws::TwsApi> client_slot_;
  mutable std::shared_mutex account_mutex_;
  std::string account_id_;
  const std::shared_ptr<std::atomic<bool>> shutdown_;
  const Timing timing_;
  const std::shared_ptr<QuoteFeed> quotes_;
  const std::shared_ptr<PnlFeed> pnl_;
  const std::shared_ptr<PositionPnlFeed> position_pnl_;
  // Ours, to tell the orders of other clients (and of TWS itself, 0) apart; none when unknown.
  const std::optional<std::int32_t> client_id_;
  mutable std::mutex pacing_mutex_;
  std::shared_ptr<broker::OrderPacing> pacing_;
  // The decimals each traded contract's amounts go out with, read once for the session.
  ContractRules rules_;
  std::mutex history_mutex_;
  HistoryPacing history_pacing_;
};

// The order id a cancel refers to: a signed 32-bit decimal with an optional sign.
[[nodiscard]] std::optional<tws::OrderId> parse_order_id(std::string_view text);

}  // namespace vellix_core::ibkr
