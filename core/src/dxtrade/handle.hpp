// DxTradeHandle: the connected DXtrade session as a shared BrokerHandle.
//
// Created once by connect() and shared between threads; only the cookie jar, the current
// account id and the order pacing change afterwards, each under its own lock (never two held
// at once).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "broker/order_pacing.hpp"
#include "dxtrade/auth.hpp"
#include "dxtrade/order_requests.hpp"
#include "dxtrade/push_book.hpp"
#include "platform/http.hpp"

namespace vellix_core::dxtrade {

// Whether an order waits for the platform's margin pre-check before it goes out. The web
// client asks first; the answer never stops the order, so a program that wants its orders
// out at once may leave it out.
enum class PreCheck { before_order, none };

struct DxTradeHandleParts {
  std::string base_url;  // no trailing "/"
  std::string csrf_token;
  std::string tracking_id;
  std::optional<std::string> default_stock_route;
  platform::HttpClient http;
  auth::CookieJar cookies;
  std::optional<std::string> account_id;
  bool allow_live = false;
  // What the push channel shows; changes, cancel-all and a bracket's check wait on it.
  std::shared_ptr<PushBook> book;
  PreCheck pre_check = PreCheck::before_order;
};

class DxTradeHandle final : public broker::BrokerHandle {
 public:
  explicit DxTradeHandle(DxTradeHandleParts parts);

  // These four accessors return references into the handle, so the result must not outlive it; the
  // members behind them are const and need no lock.
  const std::string& base_url() const noexcept { return base_url_; }
  const std::string& csrf_token() const noexcept { return csrf_token_; }
  const std::string& tracking_id() const noexcept { return tracking_id_; }
  const std::optional<std::string>& default_stock_route() const noexcept { return default_stock_route_; }
  // Returns a copy made under the lock, since a reference could be read while switch_account
  // replaces the id.
  std::optional<std::string> account_id() const;
  std::string cookie_header() const;

  // The 16 headers of every request after login; the jar is read under its lock.
  platform::HttpHeaders auth_headers() const;

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  // Every type but the trailing ones (which the platform's web client cannot send); a
  // bracket's exits ride on the entry as its stopLoss / takeProfit.
  Result<broker::OrderAnswer> place_ticket(const types::OrderTicket& ticket) override;
  // The instrument's decimals as the push channel brought them; the most for one it did not.
  Result<::vellix_core::types::AmountDecimals> amount_decimals(const std::string& symbol) override;
  // Changes, cancel-all and the check of a protection need the push channel: call them on a
  // session whose streamer has been started (broker::start), and keep its events drained.
  Result<broker::OrderAnswer> modify_order(const std::string& account_id,
                                           const std::string& order_chain_id,
                                           const types::OrderChange& change) override;
  Result<broker::OrderAnswer> protect_position(const std::string& position_code,
                                               const std::string& symbol,
                                               const types::ProtectionChange& change) override;
  Result<broker::CancelAllAnswer> cancel_all_orders(const std::optional<std::string>& symbol) override;
  Result<std::string> cancel_order(const std::string& account_id,
                                   const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  // With the push channel open and the position carrying a stop loss or take profit, waits
  // (at most 10 s) for the push to show the position gone with them, and says what is left.
  Result<broker::CloseAnswer> close_position_checked(const std::string& position_code,
                                                     const std::string& symbol) override;
  // What the push channel shows now (zero positions left out); an error while it is not open.
  Result<std::vector<types::Position>> get_positions() override;
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string& text) override;
  Result<types::Instrument> get_instrument_info(const std::string& symbol) override;
  Result<void> switch_account(const std::string& account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
  Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) override;
  Result<void> accept_short_locate(const std::string& locate_id) override;
  Result<void> decline_short_locate(const std::string& locate_id) override;
  std::string broker_name() const override { return "dxtrade"; }
  // A change's replacement and cancel-all's later cancels wait for their turn in it.
  void set_order_pacing(std::shared_ptr<broker::OrderPacing> pacing) override;

 private:
  // The checks every order passes before its first byte, then the pre-check (unless the
  // session sends none) and the order.
  Result<std::string> send_ticket(const types::OrderTicket& ticket);
  // The instrument as the push channel last described it.
  std::optional<types::Instrument> instrument_of(const std::string& symbol) const;
  // check_ticket, the trailing refusal and the instrument's limits: the wire decimals to use.
  Result<WireDecimals> vet_ticket(const types::OrderTicket& ticket) const;
  Result<std::string> send_vetted(const types::OrderTicket& ticket, const WireDecimals& decimals);
  // After a bracket's entry: the exits the pushed position lacks are set again, and said so.
  std::string check_bracket_exits(const types::OrderTicket& ticket, const broker::OrderAnswer& answer);
  Result<std::string> send_protections(std::int64_t instrument_id, const std::string& position_code,
                                       const std::vector<Protection>& protections,
                                       int price_decimals);

  const std::string base_url_;
  const std::string csrf_token_;
  const std::string tracking_id_;
  const std::optional<std::string> default_stock_route_;
  const platform::HttpClient http_;
  bool allow_live_;
  const std::shared_ptr<PushBook> book_;
  const PreCheck pre_check_;

  mutable std::mutex cookies_mutex_;
  auth::CookieJar cookies_;
  mutable std::mutex account_mutex_;
  std::optional<std::string> account_id_;
  mutable std::mutex pacing_mutex_;
  std::shared_ptr<broker::OrderPacing> pacing_;

  std::shared_ptr<broker::OrderPacing> pacing() const;
};

}  // namespace vellix_core::dxtrade
