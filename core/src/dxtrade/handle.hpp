// DxTradeHandle: the connected DXtrade session as a shared BrokerHandle.
//
// Created once by connect() and shared between threads; only the cookie jar and the current
// account id change afterwards, each under its own lock (never both held at once).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "dxtrade/auth.hpp"
#include "platform/http.hpp"

namespace vellix_core::dxtrade {

struct DxTradeHandleParts {
  std::string base_url;  // no trailing "/"
  std::string csrf_token;
  std::string tracking_id;
  std::optional<std::string> default_stock_route;
  platform::HttpClient http;
  auth::CookieJar cookies;
  std::optional<std::string> account_id;
  bool allow_live = false;
};

class DxTradeHandle final : public broker::BrokerHandle {
 public:
  explicit DxTradeHandle(DxTradeHandleParts parts);

  const std::string& base_url() const noexcept { return base_url_; }
  const std::string& csrf_token() const noexcept { return csrf_token_; }
  const std::string& tracking_id() const noexcept { return tracking_id_; }
  const std::optional<std::string>& default_stock_route() const noexcept { return default_stock_route_; }
  std::optional<std::string> account_id() const;
  std::string cookie_header() const;

  // The 16 headers of every request after login; the jar is read under its lock.
  platform::HttpHeaders auth_headers() const;

  Result<std::string> place_order(const std::string& symbol, const std::string& side, double quantity,
                                  const std::string& order_type, std::optional<double> price,
                                  const std::string& time_in_force,
                                  const std::optional<std::string>& position_effect,
                                  const std::optional<std::string>& instrument_id) override;
  Result<std::string> cancel_order(const std::string& account_id,
                                   const std::string& order_chain_id) override;
  Result<std::string> close_position(const std::string& position_code, const std::string& symbol) override;
  Result<std::vector<types::SymbolSuggest>> search_symbol(const std::string& text) override;
  Result<types::Instrument> get_instrument_info(const std::string& symbol) override;
  Result<void> switch_account(const std::string& account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
  Result<void> request_short_locate(const std::string& symbol, std::int64_t quantity) override;
  Result<void> accept_short_locate(const std::string& locate_id) override;
  Result<void> decline_short_locate(const std::string& locate_id) override;
  std::string broker_name() const override { return "dxtrade"; }

 private:
  const std::string base_url_;
  const std::string csrf_token_;
  const std::string tracking_id_;
  const std::optional<std::string> default_stock_route_;
  const platform::HttpClient http_;
  bool allow_live_;

  mutable std::mutex cookies_mutex_;
  auth::CookieJar cookies_;
  mutable std::mutex account_mutex_;
  std::optional<std::string> account_id_;
};

}  // namespace vellix_core::dxtrade
