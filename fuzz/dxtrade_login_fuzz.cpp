// Fuzzes what the DXtrade login reads from the platform's login answer: Set-Cookie values
// folded into the jar and the verdict of the body. The input's lines up to the first empty
// one are Set-Cookie values, the rest is the body. A login succeeds only for a JSON body
// whose loginInfoTO.successful is true; every failure is an IO or a login error, and the
// jar takes the cookies whatever the verdict.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "dxtrade/auth.hpp"
#include "dxtrade/login_answer.hpp"
#include "platform/json.hpp"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  vellix_core::platform::HttpResponse answer;
  answer.status = 200;
  for (;;) {
    const auto end = input.find('\n');
    if (end == std::string_view::npos) break;
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end + 1);
    if (line.empty()) break;
    answer.set_cookies.emplace_back(line);
  }
  answer.body = std::string(input);

  vellix_core::dxtrade::auth::CookieJar jar;
  const auto verdict = vellix_core::dxtrade::take_login_answer(answer, jar);

  vellix_core::dxtrade::auth::CookieJar expected;
  for (const auto& value : answer.set_cookies) expected.merge_set_cookie(value);
  check(jar.to_header_string() == expected.to_header_string());

  auto body = vellix_core::platform::read_json(answer.body);
  if (!body) {
    check(!verdict && verdict.error().kind() == vellix_core::ErrorKind::Io);
    return 0;
  }
  boost::system::error_code ec;
  const auto* flag = body->find_pointer("/loginInfoTO/successful", ec);
  const bool successful = flag != nullptr && flag->is_bool() && flag->get_bool();
  check(verdict.has_value() == successful);
  if (!verdict) {
    check(verdict.error().kind() == vellix_core::ErrorKind::Login);
    check(verdict.error().text().rfind("Login failed: ", 0) == 0);
  }
  return 0;
}
