// Error: the one error vocabulary of the core library, shared by both brokers.
//
// Seven cases, each with a fixed display text that the front end prints as it stands.
// Build one with the named constructors (Error::config("..."), Error::http("..."), ...)
// and show it with display().
#pragma once

#include <optional>
#include <string>

namespace vellix_core::error {

enum class ErrorKind {
  Config,
  Login,
  Http,
  WebSocket,
  Json,
  Io,
  LiveAccountGuard,
};

class Error {
 public:
  static Error config(std::string text) { return Error(ErrorKind::Config, std::move(text)); }
  static Error login(std::string text) { return Error(ErrorKind::Login, std::move(text)); }
  static Error http(std::string text) { return Error(ErrorKind::Http, std::move(text)); }
  static Error websocket(std::string text) { return Error(ErrorKind::WebSocket, std::move(text)); }
  // `text` is the JSON reader's own description of the failure.
  static Error json(std::string text) { return Error(ErrorKind::Json, std::move(text)); }
  // `text` is the I/O error's description.
  static Error io(std::string text) { return Error(ErrorKind::Io, std::move(text)); }
  static Error live_account_guard(std::string account, std::optional<bool> paper_money) {
    Error e(ErrorKind::LiveAccountGuard, std::move(account));
    e.paper_money_ = paper_money;
    return e;
  }

  ErrorKind kind() const noexcept { return kind_; }
  // The payload text; for LiveAccountGuard, the account.
  const std::string& text() const noexcept { return text_; }
  std::optional<bool> paper_money() const noexcept { return paper_money_; }

  // The display text the front end prints, e.g. "config error: Cannot determine home directory".
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind_;
  std::string text_;
  std::optional<bool> paper_money_;
};

// What the HTTP client reports about a failed request.
struct HttpFailure {
  // Present when the server answered with an error status (400 or above).
  std::optional<long> status;
  // The request URL.
  std::string url;
  // The response body for a status failure; otherwise the client's description of the failure.
  std::string text;
};

// The Error::Http an HTTP failure turns into: "HTTP {status} from {url}: {body}" for an error
// status, the client's own description otherwise.
Error from_http_failure(const HttpFailure& failure);

}  // namespace vellix_core::error

namespace vellix_core {
using error::Error;
using error::ErrorKind;
using error::from_http_failure;
using error::HttpFailure;
}  // namespace vellix_core
