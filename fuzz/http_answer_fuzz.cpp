// Fuzzes the HTTP answer layer of our own: the header lines curl hands over (status lines,
// interim answers, fields, folded lines) and the decoded body under its limit, then the
// failure texts made of the answer. curl parses the wire and decodes gzip; what it gives us
// here is any line and any bytes. After the first byte (the size of the body's pieces) the
// input's lines are header lines, each with its CR LF, up to a bare LF line; the rest is
// the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_answer.hpp"

namespace {

namespace platform = vellix_core::platform;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr std::size_t kLimit = 256;
  platform::AnswerCollector answer(kLimit);

  for (;;) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end == std::string_view::npos ? input.size() : end + 1);
    input.remove_prefix(line.size());
    if (line == "\n") break;
    answer.header_line(line);
    if (input.empty()) break;
  }
  bool refused = false;
  while (!input.empty()) {
    const std::string_view bytes = input.substr(0, piece);
    input.remove_prefix(bytes.size());
    const std::size_t before = answer.response().body.size();
    if (!answer.body_bytes(bytes)) {
      check(answer.response().body.size() == before);
      refused = true;
      break;
    }
  }
  check(answer.body_too_large() == refused);
  check(answer.response().body.size() <= kLimit);

  // Every Set-Cookie field is one cookie value, in order; names and values come trimmed.
  platform::HttpResponse response = answer.response();
  check(response.header_values("set-cookie") == response.set_cookies);
  for (const auto& [name, value] : response.headers) {
    check(platform::trim_http_whitespace(name) == name);
    check(platform::trim_http_whitespace(value) == value);
  }
  check(platform::trim_http_whitespace(response.reason) == response.reason);

  // The failure texts made of this answer name the address without its password.
  response.status = 400 + data[0] % 200;
  response.url = "https://user:secret@example.test/api";
  const auto outcome = platform::HttpOutcome::answered(response);
  check(!outcome.ok());
  // (The reason phrase is the server's and may hold any text, so only the end is checked.)
  check(outcome.url() == "https://example.test/api");
  check(outcome.description().ends_with(" for URL https://example.test/api"));
  return 0;
}
