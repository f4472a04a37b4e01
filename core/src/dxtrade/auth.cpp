// The DXtrade cookie jar, the browser-like header sets and the account-switch request.
#include "dxtrade/auth.hpp"

#include "dxtrade/request_answer.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"

namespace vellix_core::dxtrade::auth {

namespace {

// Keeps cookies by name and builds the header lists and the switch address that DXtrade requests
// are sent with. Cookies enter the jar through merge_set_cookie and leave it as one Cookie line,
// which a builder that takes a jar writes out at the moment of the call, so headers built before a
// merge keep the old cookies. switch_account ties the parts together: it builds address and
// headers, sends them, then merges the answer into the same jar.
constexpr std::string_view kJson = "application/json; charset=UTF-8";
constexpr std::string_view kAcceptLanguage = "en-US,en;q=0.9";
constexpr std::string_view kAcceptEncoding = "gzip, deflate, br, zstd";
// Names Chrome 133, as kUserAgent in auth.hpp does; change the two together, or one request would
// describe two different browsers.
constexpr std::string_view kSecChUa =
    R"("Not(A:Brand";v="99", "Google Chrome";v="133", "Chromium";v="133")";
constexpr std::string_view kSecChUaPlatform = R"("Linux")";

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  // `first` and the last position are both part of the text, hence the + 1: " ab " has them at 1
  // and 2, which gives 2 characters. The result is a view into `s` and must not outlive it.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// Expects base_url without a trailing "/"; with one, the result would end in "//".
std::string referer_of(std::string_view base_url) { return fmt::format("{}/", base_url); }

}  // namespace

void CookieJar::merge_from_response(const platform::HttpResponse& response) {
  for (const auto& value : response.set_cookies) merge_set_cookie(value);
}

void CookieJar::merge_set_cookie(std::string_view set_cookie) {
  // Without a ";" find returns npos and substr takes the whole text, so a cookie without
  // attributes needs no case of its own.
  const std::string_view pair = set_cookie.substr(0, set_cookie.find(';'));
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return;
  const std::string_view name = trim(pair.substr(0, equals));
  // Only the first "=" separates, so a value may contain more of them: "a=b=c; Path=/" is stored
  // as name "a" with value "b=c".
  const std::string_view value = trim(pair.substr(equals + 1));
  // The map's std::less<> lets find compare with the view directly; a std::string for the name is
  // built only when the cookie is new.
  if (auto it = cookies_.find(name); it != cookies_.end()) {
    it->second = std::string(value);
  } else {
    cookies_.emplace(std::string(name), std::string(value));
  }
}

std::string CookieJar::to_header_string() const {
  std::string header;
  // The map is walked in name order, so cookies are sent sorted by name, not in the order they
  // arrived.
  for (const auto& [name, value] : cookies_) {
    // Each pair adds at least its "=", so a header that is not empty already holds a pair and
    // needs the separator.
    if (!header.empty()) header += "; ";
    header.append(name).append("=").append(value);
  }
  return header;
}

// Returns a copy, which stays valid when a later merge replaces the value. A cookie stored with an
// empty value gives an empty text, not nullopt.
std::optional<std::string> CookieJar::value_of(std::string_view name) const {
  if (auto it = cookies_.find(name); it != cookies_.end()) return it->second;
  return std::nullopt;
}

platform::HttpClientOptions session_client_options(std::chrono::milliseconds answer_timeout) {
  platform::HttpClientOptions options;
  options.user_agent = std::string(kUserAgent);
  options.answer_timeout = answer_timeout;
  return options;
}

// Takes no jar and sends no Cookie, unlike the other header builders here.
platform::HttpHeaders start_page_headers() {
  return {
      {"Accept",
       "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
       "*;q=0.8"},
      {"Accept-Language", std::string(kAcceptLanguage)},
      {"Accept-Encoding", std::string(kAcceptEncoding)},
      {"Sec-CH-UA", std::string(kSecChUa)},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", std::string(kSecChUaPlatform)},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
}

platform::HttpHeaders login_headers(std::string_view base_url, const CookieJar& jar) {
  return {
      {"Content-Type", std::string(kJson)},
      {"Accept", "*/*"},
      {"Accept-Language", std::string(kAcceptLanguage)},
      {"Accept-Encoding", std::string(kAcceptEncoding)},
      {"X-Requested-With", "XMLHttpRequest"},
      {"Sec-CH-UA", std::string(kSecChUa)},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", std::string(kSecChUaPlatform)},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", std::string(base_url)},
      {"Referer", referer_of(base_url)},
      {"Cookie", jar.to_header_string()},
  };
}

// The list of auth_headers without X-Atmosphere-tracking-id: 15 entries in the same order, so a
// change to a shared entry belongs in both.
platform::HttpHeaders account_switch_headers(std::string_view base_url,
                                             std::string_view csrf_token, const CookieJar& jar) {
  return {
      {"Content-Type", std::string(kJson)},
      {"Accept", "*/*"},
      {"Accept-Language", std::string(kAcceptLanguage)},
      {"Accept-Encoding", std::string(kAcceptEncoding)},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", std::string(csrf_token)},
      {"Sec-CH-UA", std::string(kSecChUa)},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", std::string(kSecChUaPlatform)},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", std::string(base_url)},
      {"Referer", referer_of(base_url)},
      {"Cookie", jar.to_header_string()},
  };
}

platform::HttpHeaders auth_headers(std::string_view base_url, std::string_view csrf_token,
                                   std::string_view tracking_id, const CookieJar& jar) {
  return {
      {"Content-Type", std::string(kJson)},
      {"Accept", "*/*"},
      {"Accept-Language", std::string(kAcceptLanguage)},
      {"Accept-Encoding", std::string(kAcceptEncoding)},
      {"X-Requested-With", "XMLHttpRequest"},
      {"X-CSRF-Token", std::string(csrf_token)},
      {"X-Atmosphere-tracking-id", std::string(tracking_id)},
      {"Sec-CH-UA", std::string(kSecChUa)},
      {"Sec-CH-UA-Mobile", "?0"},
      {"Sec-CH-UA-Platform", std::string(kSecChUaPlatform)},
      {"Sec-Fetch-Dest", "empty"},
      {"Sec-Fetch-Mode", "cors"},
      {"Sec-Fetch-Site", "same-origin"},
      {"Origin", std::string(base_url)},
      {"Referer", referer_of(base_url)},
      {"Cookie", jar.to_header_string()},
  };
}

platform::HttpHeaders route_setting_headers(std::string_view csrf_token, const CookieJar& jar) {
  return {
      {"Content-Type", std::string(kJson)},
      {"X-CSRF-Token", std::string(csrf_token)},
      {"Cookie", jar.to_header_string()},
  };
}

std::string percent_encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes above 0x7F are negative; without the cast, the shift below could
    // index kHex out of range.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      // High four bits first, then the low four: "&" is 0x26 and becomes "%26", while the two
      // bytes C3 A9 of "é" become "%C3%A9".
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string account_switch_url(std::string_view base_url, std::string_view account_id) {
  return fmt::format("{}/api/accounts/switch?accountId={}", base_url,
                     percent_encode_query_value(account_id));
}

Result<void> switch_account(const platform::HttpClient& http, std::string_view base_url,
                            std::string_view csrf_token, std::string_view account_id,
                            CookieJar& jar) {
  platform::HttpOutcome outcome = http.send({platform::HttpMethod::Post,
                                             account_switch_url(base_url, account_id),
                                             account_switch_headers(base_url, csrf_token, jar),
                                             std::nullopt});
  if (!outcome.answered()) return request_error(http, outcome);

  const platform::HttpResponse& response = outcome.response();
  jar.merge_from_response(response);
  if (response.status >= 400) {
    debug::print_line("[auth] switch_account got {} for account {}: {}", response.status,
                      account_id, response.body);
  }
  return ok();
}

}  // namespace vellix_core::dxtrade::auth
