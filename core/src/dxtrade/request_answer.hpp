// What the REST requests after login make of an answer: the body read as text, or the error
// that a refusal or a missing answer converts into.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade {

// The body as UTF-8 text: valid sequences as they are, each byte that starts none replaced by
// U+FFFD, so a binary answer still reaches the caller as printable text.
[[nodiscard]] std::string answer_text(std::string_view body);

// "30 s", or "250 ms" below a whole second.
[[nodiscard]] std::string describe_wait(std::chrono::milliseconds wait);

// The Error a failed request converts into. An answer that did not come within the client's
// answer time-out reads "The platform did not answer within 30 s ({url})" (Cause::timed_out);
// everything else is HttpOutcome::error().
[[nodiscard]] Error request_error(const platform::HttpClient& http, const platform::HttpOutcome& outcome);

// The answer's text for a status below 400; otherwise request_error().
[[nodiscard]] Result<std::string> answer_or_error(const platform::HttpClient& http,
                                                  platform::HttpOutcome outcome);

// The same for a request that changes orders or positions. One whose answer did not come may
// have been carried out: it is never sent again, and its error says so, with what to check:
// "outcome unknown: the platform did not answer within 30 s; {check}". One the platform
// answered 429 (over its rate of trading requests) it did not carry out, which `not_done`
// says: "nothing was placed" (Cause::refused).
[[nodiscard]] Result<std::string> order_answer_or_error(const platform::HttpClient& http,
                                                        platform::HttpOutcome outcome,
                                                        std::string_view check, std::string_view not_done);

}  // namespace vellix_core::dxtrade
