// Answer handling shared by the order, market and short-locate requests.
#include "request_answer.hpp"

#include <cstddef>

namespace vellix_core::dxtrade {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;  // no UTF-16 surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

std::string answer_text(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  while (!body.empty()) {
    const std::size_t n = utf8_sequence_length(body);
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
