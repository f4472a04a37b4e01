// Fuzzes what the DXtrade login reads from the platform: the CSRF token scrape of the start
// page and Set-Cookie values folded into the cookie jar and rendered as a Cookie header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dxtrade/auth.hpp"
#include "dxtrade/csrf.hpp"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The whole input as a start page: the token is a piece of it and holds no quote.
  const std::string token = vellix_core::dxtrade::scrape_csrf_token(input);
  check(token.find('"') == std::string::npos);
  check(token.empty() || input.find(token) != std::string_view::npos);

  // The input's lines as Set-Cookie values.
  vellix_core::dxtrade::auth::CookieJar jar;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    const auto end = input.find('\n', start);
    const auto line = input.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                          : end - start);
    jar.merge_set_cookie(line);
    ++lines;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  check(jar.size() <= lines);

  const std::string header = jar.to_header_string();
  check(header.find('\n') == std::string::npos);
  check(jar.empty() == header.empty());
  // Stored names hold no "=" and no ";", values no ";", both trimmed: the header folds
  // back into the same jar.
  vellix_core::dxtrade::auth::CookieJar again;
  std::size_t pos = 0;
  while (!header.empty()) {
    const auto end = header.find("; ", pos);
    again.merge_set_cookie(header.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  check(again.to_header_string() == header);

  const auto headers = vellix_core::dxtrade::auth::auth_headers("https://h", token, "", jar);
  check(headers.size() == 16 && headers.back().second == header);
  return 0;
}
