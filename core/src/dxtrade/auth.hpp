// What every DXtrade request shares: the session's cookie jar, the browser's user agent and
// request headers, and the account-switch request.
//
// The platform is talked to the way its own browser client talks to it, so the header sets
// below are sent exactly as listed, in this order (the HTTP client adds Host and the user
// agent in front). Each builder takes the jar's state at the moment it is called.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade::auth {

inline constexpr std::string_view kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";

// The session's cookies: name to value, attributes dropped, a later value replacing an
// earlier one. Not locked: its owner provides the lock.
class CookieJar {
 public:
  // Folds in every Set-Cookie value of the answer, in order.
  void merge_from_response(const platform::HttpResponse& response);
  // One Set-Cookie value: the text before the first ";" split at its first "=", both halves
  // trimmed; a value without "=" is ignored.
  void merge_set_cookie(std::string_view set_cookie);

  // "name=value; name2=value2", the empty text for an empty jar.
  [[nodiscard]] std::string to_header_string() const;

  [[nodiscard]] std::optional<std::string> value_of(std::string_view name) const;
  [[nodiscard]] std::size_t size() const noexcept { return cookies_.size(); }
  [[nodiscard]] bool empty() const noexcept { return cookies_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> cookies_;
};

// The longest wait for the platform's answer to one request.
inline constexpr std::chrono::milliseconds kAnswerTimeout{30'000};

// The HTTP client options of a DXtrade session: the browser's user agent and the answer
// time-out, defaults otherwise.
[[nodiscard]] platform::HttpClientOptions session_client_options(
    std::chrono::milliseconds answer_timeout = kAnswerTimeout);

// GET of the platform's start page, as a browser navigating to it.
[[nodiscard]] platform::HttpHeaders start_page_headers();

// POST of the login: the only JSON call without X-CSRF-Token.
[[nodiscard]] platform::HttpHeaders login_headers(std::string_view base_url, const CookieJar& jar);

[[nodiscard]] platform::HttpHeaders account_switch_headers(std::string_view base_url,
                                                           std::string_view csrf_token,
                                                           const CookieJar& jar);

// The 16 headers of every request after login, Content-Type first and Cookie last.
[[nodiscard]] platform::HttpHeaders auth_headers(std::string_view base_url,
                                                 std::string_view csrf_token,
                                                 std::string_view tracking_id,
                                                 const CookieJar& jar);

// The user-settings requests that set a default order route carry only these three.
[[nodiscard]] platform::HttpHeaders route_setting_headers(std::string_view csrf_token,
                                                          const CookieJar& jar);

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~ (UTF-8 bytes
// one by one, upper-case hex), so the text stays one query value whatever it holds.
[[nodiscard]] std::string percent_encode_query_value(std::string_view text);

// base_url + "/api/accounts/switch?accountId=" + the encoded account id.
[[nodiscard]] std::string account_switch_url(std::string_view base_url,
                                             std::string_view account_id);

// POSTs the account switch without a body and folds the answer's cookies into the jar,
// refused or not. No answer at all is an Error::Http with the client's description; a status
// of 400 or above is written to standard error as
// "[auth] switch_account got {status} for account {id}: {body}" and still counts as success.
[[nodiscard]] Result<void> switch_account(const platform::HttpClient& http,
                                          std::string_view base_url,
                                          std::string_view csrf_token,
                                          std::string_view account_id, CookieJar& jar);

}  // namespace vellix_core::dxtrade::auth
