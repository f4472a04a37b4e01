// The DXtrade handle's shared state and account switching. Its requests live beside it:
// order_requests.cpp, market_requests.cpp and short_locate_requests.cpp.
#include "dxtrade/handle.hpp"

namespace vellix_core::dxtrade {

DxTradeHandle::DxTradeHandle(DxTradeHandleParts parts)
    : base_url_(std::move(parts.base_url)),
      csrf_token_(std::move(parts.csrf_token)),
      tracking_id_(std::move(parts.tracking_id)),
      default_stock_route_(std::move(parts.default_stock_route)),
      http_(std::move(parts.http)),
      allow_live_(parts.allow_live),
      book_(parts.book ? std::move(parts.book) : std::make_shared<PushBook>()),
      pre_check_(parts.pre_check),
      cookies_(std::move(parts.cookies)),
      account_id_(std::move(parts.account_id)) {
  (void)allow_live_;  // kept with the session; connecting already applied it
}

std::optional<std::string> DxTradeHandle::account_id() const {
  std::lock_guard lock(account_mutex_);
  return account_id_;
}

void DxTradeHandle::set_order_pacing(std::shared_ptr<broker::OrderPacing> pacing) {
  std::lock_guard lock(pacing_mutex_);
  pacing_ = std::move(pacing);
}

std::shared_ptr<broker::OrderPacing> DxTradeHandle::pacing() const {
  std::lock_guard lock(pacing_mutex_);
  return pacing_;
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

}  // namespace vellix_core::dxtrade
