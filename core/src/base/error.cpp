// Display texts of Error and the conversion of HTTP client failures.
#include "base/error.hpp"

#include <fmt/format.h>

namespace vellix_core::error {

std::string Error::display() const {
  switch (kind_) {
    case ErrorKind::Config: return fmt::format("config error: {}", text_);
    case ErrorKind::Login: return fmt::format("login failed: {}", text_);
    case ErrorKind::Http: return fmt::format("HTTP error: {}", text_);
    case ErrorKind::WebSocket: return fmt::format("WebSocket error: {}", text_);
    case ErrorKind::Json: return fmt::format("JSON error: {}", text_);
    case ErrorKind::Io: return fmt::format("IO error: {}", text_);
    case ErrorKind::LiveAccountGuard: {
      std::string paper = !paper_money_ ? "None" : (*paper_money_ ? "Some(true)" : "Some(false)");
      return fmt::format(
          "live account guard: account {} is not a paper account (paperMoney={}). "
          "Set allow_live = true to trade on live accounts.",
          text_, paper);
    }
  }
  return text_;
}

Error from_http_failure(const HttpFailure& failure) {
  if (failure.status) {
    return Error::http(fmt::format("HTTP {} from {}: {}", *failure.status, failure.url, failure.text));
  }
  return Error::http(failure.text);
}

}  // namespace vellix_core::error
