// Reading the login answer: the cookie jar first, then loginInfoTO.successful.
#include "dxtrade/login_answer.hpp"

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "platform/json.hpp"

namespace vellix_core::dxtrade {
namespace {

bool login_succeeded(const boost::json::value& answer) {
  boost::system::error_code ec;
  const auto* flag = answer.find_pointer("/loginInfoTO/successful", ec);
  return flag && flag->is_bool() && flag->get_bool();
}

}  // namespace

Result<void> take_login_answer(const platform::HttpResponse& answer, auth::CookieJar& jar) {
  jar.merge_from_response(answer);
  auto body = platform::read_json(answer.body);
  if (!body) {
    return Error::io(fmt::format("Failed to read JSON: {}", body.error().text()), Error::Cause::malformed);
  }
  if (!login_succeeded(*body)) {
    return Error::login(fmt::format("Login failed: {}", platform::write_json(*body, platform::JsonStyle::pretty)));
  }
  return ok();
}

}  // namespace vellix_core::dxtrade
