// The platform's answer to the login request: its cookies, then its verdict.
#pragma once

#include "base/result.hpp"
#include "dxtrade/auth.hpp"
#include "platform/http.hpp"

namespace vellix_core::dxtrade {

// Folds the answer's Set-Cookie values into `jar` whatever the verdict, then succeeds only
// when the body's loginInfoTO.successful is true. Fails with Error::Io ("Failed to read JSON:
// ...") for a body that is not JSON and Error::Login ("Login failed: " and the answer,
// pretty-printed) for any other refusal.
[[nodiscard]] Result<void> take_login_answer(const platform::HttpResponse& answer, auth::CookieJar& jar);

}  // namespace vellix_core::dxtrade
