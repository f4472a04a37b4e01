// What the REST requests after login make of an answer: the body read as text, or the error
// that a refusal or a missing answer converts into.
#pragma once

#include <string>
#include <string_view>

#include "platform/http.hpp"
#include "base/result.hpp"

namespace vellix_core::dxtrade {

// The body as UTF-8 text: valid sequences as they are, each byte that starts none replaced by
// U+FFFD, so a binary answer still reaches the caller as printable text.
[[nodiscard]] std::string answer_text(std::string_view body);

// The answer's text for a status below 400; otherwise the Error::Http of the failure
// ("HTTP {status} from {url}: {body}", or the client's description when nothing came back).
[[nodiscard]] Result<std::string> answer_or_error(platform::HttpOutcome outcome);

}  // namespace vellix_core::dxtrade
