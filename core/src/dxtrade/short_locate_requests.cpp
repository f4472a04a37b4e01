// Short-locate requests: addresses and the handle operations that send them. Refusals are
// reported with the HTTP client's description (address and status), not the answer's body.
#include "dxtrade/short_locate_requests.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/auth.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/request_answer.hpp"
#include "dxtrade/session.hpp"

namespace vellix_core::dxtrade {

namespace {

using auth::percent_encode_query_value;

}  // namespace

// The base goes in as it stands, and the path brings its own leading slash. The text values are
// encoded because a character such as & inside a symbol would otherwise end the value and start
// another parameter.
std::string short_locate_issue_url(std::string_view base_url, std::string_view account_id,
                                   std::string_view symbol, std::int64_t quantity) {
  return fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}&quantity={}", base_url,
                     percent_encode_query_value(account_id), percent_encode_query_value(symbol),
                     quantity);
}

// Takes the locate id as text and encodes it like the account id. The parameter name differs from
// the one in the decline address, so the two builders cannot be swapped or merged by changing the
// path alone.
std::string short_locate_accept_url(std::string_view base_url, std::string_view account_id,
                                    std::string_view locate_id) {
  return fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}", base_url,
                     percent_encode_query_value(account_id), percent_encode_query_value(locate_id));
}

// Same shape as the accept address, apart from the path and the name of the id parameter.
std::string short_locate_decline_url(std::string_view base_url, std::string_view account_id,
                                     std::string_view locate_id) {
  return fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", base_url,
                     percent_encode_query_value(account_id), percent_encode_query_value(locate_id));
}

Result<void> DxTradeHandle::request_short_locate(const std::string& symbol, std::int64_t quantity) {
  const std::string url =
      short_locate_issue_url(base_url_, account_id().value_or(""), symbol, quantity);
  if (debug_enabled()) debug::print_line("[sls] POST {}", url);
  const platform::HttpOutcome outcome =
      http_.send({platform::HttpMethod::Post, url, auth_headers(), std::nullopt});
  if (!outcome.ok()) {
    if (debug_enabled()) debug::print_line("[sls] issue failed: {}", outcome.description());
    return Error::http(fmt::format("Short locate issue failed: {}", outcome.description()),
                       outcome.error().cause());
  }
  if (debug_enabled()) {
    debug::print_line("[sls] issue response: {}",
                      debug::cut_chars(answer_text(outcome.response().body), 500));
  }
  return ok();
}

Result<void> DxTradeHandle::accept_short_locate(const std::string& locate_id) {
  const std::string url = short_locate_accept_url(base_url_, account_id().value_or(""), locate_id);
  if (debug_enabled()) debug::print_line("[sls] POST {} (accept)", url);
  const platform::HttpOutcome outcome =
      http_.send({platform::HttpMethod::Post, url, auth_headers(), std::nullopt});
  if (!outcome.ok()) {
    if (debug_enabled()) debug::print_line("[sls] accept failed: {}", outcome.description());
    return Error::http(fmt::format("Short locate accept failed: {}", outcome.description()),
                       outcome.error().cause());
  }
  return ok();
}

Result<void> DxTradeHandle::decline_short_locate(const std::string& locate_id) {
  const std::string url = short_locate_decline_url(base_url_, account_id().value_or(""), locate_id);
  if (debug_enabled()) debug::print_line("[sls] POST {} (decline)", url);
  const platform::HttpOutcome outcome =
      http_.send({platform::HttpMethod::Post, url, auth_headers(), std::nullopt});
  if (!outcome.ok()) {
    if (debug_enabled()) debug::print_line("[sls] decline failed: {}", outcome.description());
    return Error::http(fmt::format("Short locate decline failed: {}", outcome.description()),
                       outcome.error().cause());
  }
  return ok();
}

}  // namespace vellix_core::dxtrade
