#include "app/error_words.hpp"

#include <fmt/format.h>

namespace vellix_tui {

using Cause = vellix_core::Error::Cause;

std::string_view cause_words(Cause cause) {
  switch (cause) {
    case Cause::disconnected: return "disconnected";
    case Cause::unreachable: return "broker unreachable";
    case Cause::refused: return "refused by the broker";
    case Cause::timed_out: return "timed out";
    case Cause::invalid_input: return "not sendable";
    case Cause::not_found: return "not found";
    case Cause::unsupported: return "not supported";
    case Cause::configuration: return "config error";
    case Cause::session: return "session refused";
    case Cause::server_error: return "broker server error";
    case Cause::io: return "I/O error";
    case Cause::malformed: return "unreadable answer";
    case Cause::limit: return "refused by a limit";
  }
  return "failed";
}

std::string log_words(const vellix_core::Error& error) {
  // Their payload is not the whole sentence a trader must read; the display is.
  if (error.kind() == vellix_core::ErrorKind::LiveAccountGuard ||
      error.kind() == vellix_core::ErrorKind::AccountNotAvailable ||
      error.kind() == vellix_core::ErrorKind::RiskLimit) {
    return error.display();
  }
  return fmt::format("{}: {}", cause_words(error.cause()), error.text());
}

}  // namespace vellix_tui
