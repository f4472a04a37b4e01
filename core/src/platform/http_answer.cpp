// Gathering an HTTP answer from curl's callbacks: status line, fields in arrival order,
// folded lines, every Set-Cookie, and a body that may not pass its limit.
#include "platform/http_answer.hpp"

#include <string>
#include <utility>

namespace vellix_core::platform {

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_http_whitespace(std::string_view s) noexcept {
  constexpr std::string_view kHttpWhitespace = " \t\r\n";
  const auto first = s.find_first_not_of(kHttpWhitespace);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kHttpWhitespace);
  return s.substr(first, last - first + 1);
}

std::vector<std::string> HttpResponse::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& h : headers) {
    if (iequals_ascii(h.first, name)) values.push_back(h.second);
  }
  return values;
}

void AnswerCollector::header_line(std::string_view line) {
  HttpResponse& response = response_;

  // Interim answers (100 Continue) arrive first; only the last answer's fields are kept.
  if (line.substr(0, 5) == "HTTP/") {
    response.headers.clear();
    response.set_cookies.clear();
    response.reason.clear();
    const auto code_start = line.find(' ');
    if (code_start != std::string_view::npos) {
      const auto reason_start = line.find(' ', code_start + 1);
      if (reason_start != std::string_view::npos) {
        response.reason = std::string(trim_http_whitespace(line.substr(reason_start + 1)));
      }
    }
    return;
  }

  const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
  line = trim_http_whitespace(line);
  if (line.empty()) return;

  if (continuation) {
    // An obsolete folded line continues the previous field's value, joined by one space; a
    // value that was empty gets no space in front, as field values are trimmed.
    if (!response.headers.empty()) {
      auto& last = response.headers.back();
      if (!last.second.empty()) last.second.append(" ");
      last.second.append(line);
      if (iequals_ascii(last.first, "Set-Cookie") && !response.set_cookies.empty()) {
        response.set_cookies.back() = last.second;
      }
    }
    return;
  }

  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  std::string name(trim_http_whitespace(line.substr(0, colon)));
  std::string value(trim_http_whitespace(line.substr(colon + 1)));
  if (iequals_ascii(name, "Set-Cookie")) response.set_cookies.push_back(value);
  response.headers.emplace_back(std::move(name), std::move(value));
}

bool AnswerCollector::body_bytes(std::string_view piece) {
  std::string& body = response_.body;
  if (piece.size() > max_body_bytes_ - body.size()) {
    body_too_large_ = true;
    return false;
  }
  body.append(piece);
  return true;
}

}  // namespace vellix_core::platform
