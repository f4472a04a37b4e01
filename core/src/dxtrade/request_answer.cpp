// Answer handling shared by the order, market and short-locate requests.
#include "dxtrade/request_answer.hpp"

#include <cstddef>

#include "base/utf8.hpp"

namespace vellix_core::dxtrade {

std::string answer_text(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  while (!body.empty()) {
    const std::size_t n = platform::utf8_sequence_length(body, 0);
    if (n == 0) {
      text += "\xEF\xBF\xBD";
      body.remove_prefix(1);
    } else {
      text.append(body.substr(0, n));
      body.remove_prefix(n);
    }
  }
  return text;
}

Result<std::string> answer_or_error(platform::HttpOutcome outcome) {
  if (!outcome.ok()) return outcome.error();
  return answer_text(outcome.response().body);
}

}  // namespace vellix_core::dxtrade
