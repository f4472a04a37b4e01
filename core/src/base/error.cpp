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
    case ErrorKind::AccountNotAvailable: return fmt::format("Not sent: {}", text_);
    case ErrorKind::RiskLimit: return text_;
  }
  return text_;
}

Error Error::account_not_available(std::string_view configured, std::string_view session) {
  return Error(ErrorKind::AccountNotAvailable,
               fmt::format("the configured account {} is not available; this session is on {}",
                           configured, session),
               Cause::configuration);
}

std::string_view cause_name(Error::Cause cause) noexcept {
  switch (cause) {
    case Error::Cause::disconnected: return "disconnected";
    case Error::Cause::unreachable: return "unreachable";
    case Error::Cause::refused: return "refused";
    case Error::Cause::timed_out: return "timed_out";
    case Error::Cause::invalid_input: return "invalid_input";
    case Error::Cause::not_found: return "not_found";
    case Error::Cause::unsupported: return "unsupported";
    case Error::Cause::configuration: return "configuration";
    case Error::Cause::session: return "session";
    case Error::Cause::server_error: return "server_error";
    case Error::Cause::io: return "io";
    case Error::Cause::malformed: return "malformed";
    case Error::Cause::limit: return "limit";
  }
  return "io";
}

Error::Cause cause_of_status(long status) noexcept {
  switch (status) {
    case 401:
    case 403: return Error::Cause::session;
    case 404:
    case 410: return Error::Cause::not_found;
    case 408:
    case 504: return Error::Cause::timed_out;
    case 501: return Error::Cause::unsupported;
    default: break;
  }
  if (status >= 500) return Error::Cause::server_error;
  if (status >= 400) return Error::Cause::refused;
  // Only error statuses reach here; a stray one is read as the transport's failure.
  return Error::Cause::io;
}

Error from_http_failure(const HttpFailure& failure) {
  if (failure.status) {
    return Error::http(fmt::format("HTTP {} from {}: {}", *failure.status, failure.url, failure.text),
                       cause_of_status(*failure.status));
  }
  return Error::http(failure.text);
}

}  // namespace vellix_core::error
