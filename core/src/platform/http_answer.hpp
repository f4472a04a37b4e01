// The answer side of one HTTP exchange: the header lines and body pieces curl hands over,
// gathered into an HttpResponse under the body limit, and the header text rules they share
// with the request side.
//
//   AnswerCollector answer(options.max_body_bytes);
//   answer.header_line("HTTP/1.1 200 OK\r\n");          // from CURLOPT_HEADERFUNCTION
//   if (!answer.body_bytes(piece)) stop();              // from CURLOPT_WRITEFUNCTION
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/http.hpp"

namespace vellix_core::platform {

// ASCII case-insensitive equality, as header names compare.
[[nodiscard]] bool iequals_ascii(std::string_view a, std::string_view b) noexcept;
// The text without leading and trailing spaces, tabs, CR and LF.
[[nodiscard]] std::string_view trim_http_whitespace(std::string_view s) noexcept;

class AnswerCollector {
 public:
  explicit AnswerCollector(std::size_t max_body_bytes) : max_body_bytes_(max_body_bytes) {}

  // One line as curl delivers it, its CR LF included: a status line (an interim answer's
  // too, which starts the fields afresh), a header field, a folded continuation of the last
  // field, or the empty line that ends the header.
  void header_line(std::string_view line);

  // A piece of the decoded body. False, with nothing taken, when it would carry the body past
  // the limit; the exchange must then end.
  [[nodiscard]] bool body_bytes(std::string_view piece);
  bool body_too_large() const noexcept { return body_too_large_; }

  // The reason, fields, Set-Cookie values and body so far; status and url are the caller's.
  HttpResponse& response() noexcept { return response_; }

 private:
  HttpResponse response_;
  std::size_t max_body_bytes_;
  bool body_too_large_ = false;
};

}  // namespace vellix_core::platform
