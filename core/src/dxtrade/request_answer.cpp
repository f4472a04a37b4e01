// Answer handling shared by the order, market and short-locate requests.
#include "dxtrade/request_answer.hpp"

#include <cstddef>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace vellix_core::dxtrade {

namespace {

// The platform's answer to a trading request over its per-session rate.
constexpr long kTooManyRequests = 429;

bool went_unanswered(const platform::HttpClient& http, const platform::HttpOutcome& outcome) {
  return !outcome.answered() && http.options().answer_timeout.count() > 0 &&
         outcome.error().cause() == Error::Cause::timed_out;
}

}  // namespace

// Turns an HTTP outcome into UTF-8 text or an error: answer_or_error hands the body of a good
// answer to answer_text, which copies it one sequence at a time.
std::string answer_text(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  while (!body.empty()) {
    const std::size_t n = platform::utf8_sequence_length(body, 0);
    if (n == 0) {
      text += "\xEF\xBF\xBD";
      // Dropping a single byte keeps the loop advancing and preserves a valid sequence right
      // behind it.
      body.remove_prefix(1);
    } else {
      text.append(body.substr(0, n));
      body.remove_prefix(n);
    }
  }
  return text;
}

std::string describe_wait(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return fmt::format("{} s", wait.count() / 1000);
  return fmt::format("{} ms", wait.count());
}

Error request_error(const platform::HttpClient& http, const platform::HttpOutcome& outcome) {
  if (went_unanswered(http, outcome)) {
    return Error::http(fmt::format("The platform did not answer within {} ({})",
                                   describe_wait(http.options().answer_timeout), outcome.url()),
                       Error::Cause::timed_out);
  }
  return outcome.error();
}

Result<std::string> answer_or_error(const platform::HttpClient& http, platform::HttpOutcome outcome) {
  if (!outcome.ok()) return request_error(http, outcome);
  return answer_text(outcome.response().body);
}

Result<std::string> order_answer_or_error(const platform::HttpClient& http, platform::HttpOutcome outcome,
                                          std::string_view check, std::string_view not_done) {
  if (went_unanswered(http, outcome)) {
    return Error::http(fmt::format("outcome unknown: the platform did not answer within {}; {}",
                                   describe_wait(http.options().answer_timeout), check),
                       Error::Cause::timed_out);
  }
  if (outcome.answered() && outcome.response().status == kTooManyRequests) {
    return Error::http(fmt::format("The platform refused the request: too many requests a second (HTTP 429); {}",
                                   not_done),
                       Error::Cause::refused);
  }
  return answer_or_error(http, std::move(outcome));
}

}  // namespace vellix_core::dxtrade
