// The DXtrade handle's shared state and account switching.
#include "handle.hpp"

namespace vellix_core::dxtrade {

namespace {
Error not_yet(const char* what) {
  return Error::http(std::string(what) + " is not supported by this version of the DXtrade adapter yet");
}
}  // namespace

DxTradeHandle::DxTradeHandle(DxTradeHandleParts parts)
    : base_url_(std::move(parts.base_url)),
      csrf_token_(std::move(parts.csrf_token)),
      tracking_id_(std::move(parts.tracking_id)),
      default_stock_route_(std::move(parts.default_stock_route)),
      http_(std::move(parts.http)),
      allow_live_(parts.allow_live),
      cookies_(std::move(parts.cookies)),
      account_id_(std::move(parts.account_id)) {
  (void)allow_live_;  // kept with the session; connecting already applied it
}

std::optional<std::string> DxTradeHandle::account_id() const {
  std::lock_guard lock(account_mutex_);
  return account_id_;
}

std::string DxTradeHandle::cookie_header() const {
  std::lock_guard lock(cookies_mutex_);
  return cookies_.to_header_string();
}

platform::HttpHeaders DxTradeHandle::auth_headers() const {
  std::lock_guard lock(cookies_mutex_);
  return auth::auth_headers(base_url_, csrf_token_, tracking_id_, cookies_);
}

Result<void> DxTradeHandle::switch_account(const std::string& account_id) {
  {
    // Held for the whole request: requests started meanwhile wait before building headers.
    std::lock_guard lock(cookies_mutex_);
    VX_TRY(auth::switch_account(http_, base_url_, csrf_token_, account_id, cookies_));
  }
  std::lock_guard lock(account_mutex_);
  account_id_ = account_id;
  return ok();
}

// Order entry, lookups and quotes arrive with the request modules; until then they refuse
// plainly instead of pretending.
Result<std::string> DxTradeHandle::place_order(const std::string&, const std::string&, double,
                                               const std::string&, std::optional<double>,
                                               const std::string&, const std::optional<std::string>&,
                                               const std::optional<std::string>&) {
  return not_yet("Order placement");
}
Result<std::string> DxTradeHandle::cancel_order(const std::string&, const std::string&) {
  return not_yet("Order cancellation");
}
Result<std::string> DxTradeHandle::close_position(const std::string&, const std::string&) {
  return not_yet("Closing a position");
}
Result<std::vector<types::SymbolSuggest>> DxTradeHandle::search_symbol(const std::string&) {
  return not_yet("Symbol search");
}
Result<types::Instrument> DxTradeHandle::get_instrument_info(const std::string&) {
  return not_yet("Instrument details");
}
Result<void> DxTradeHandle::subscribe_quotes(const std::vector<std::string>&) {
  return not_yet("Quote subscription");
}
Result<void> DxTradeHandle::request_order_history(std::int64_t, std::int64_t) {
  return not_yet("Order history");
}
Result<void> DxTradeHandle::request_short_locate(const std::string&, std::int64_t) {
  return not_yet("Short locate");
}
Result<void> DxTradeHandle::accept_short_locate(const std::string&) { return not_yet("Short locate"); }
Result<void> DxTradeHandle::decline_short_locate(const std::string&) { return not_yet("Short locate"); }

}  // namespace vellix_core::dxtrade
