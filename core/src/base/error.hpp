// Error: the one error vocabulary of the core library, shared by both brokers.
//
// Eight kinds, each with a fixed display text that the front end prints as it stands, and
// apart from the kind a cause a program branches on (a lost link, a refusal, a time-out...).
// Build one with the named constructors (Error::config("..."), Error::http("...", cause)) and
// show it with display().
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellix_core::error {

enum class ErrorKind {
  Config,
  Login,
  Http,
  WebSocket,
  Json,
  Io,
  LiveAccountGuard,
  AccountNotAvailable,
  RiskLimit,
};

class Error {
 public:
  // What happened, set where the failure is found. The kind only chooses the display text
  // (an IBKR refusal is displayed as a "config error" for historical reasons); callers that
  // act on a failure, or word it for a trader, read this instead.
  enum class Cause {
    disconnected,   // the link to the broker is gone (closed, reset, or no client any more)
    unreachable,    // no link could be made: nothing listening, no route, name or TLS failure
    refused,        // the broker answered and refused the request (an order, a quote, a cancel)
    timed_out,      // no answer before the deadline
    invalid_input,  // the request holds something this side cannot send; nothing was sent
    not_found,      // the broker knows no such symbol, order or resource
    unsupported,    // this broker or server does not offer the operation
    configuration,  // the configuration file, its values or the credential entries
    session,        // the login was refused or the session is no longer accepted (401/403)
    server_error,   // the broker's server failed (HTTP 5xx); whether the request acted is unknown
    io,             // a local read or write failed, or the transport failed another way
    malformed,      // an answer or a document that cannot be read
    limit,          // one of the trader's own limits refused the request; nothing was sent
  };

  // Each kind's default cause is the one its texts mostly mean; sites that know better say so.
  static Error config(std::string text, Cause cause = Cause::configuration) {
    return Error(ErrorKind::Config, std::move(text), cause);
  }
  static Error login(std::string text, Cause cause = Cause::session) {
    return Error(ErrorKind::Login, std::move(text), cause);
  }
  static Error http(std::string text, Cause cause = Cause::io) {
    return Error(ErrorKind::Http, std::move(text), cause);
  }
  static Error websocket(std::string text, Cause cause = Cause::io) {
    return Error(ErrorKind::WebSocket, std::move(text), cause);
  }
  // `text` is the JSON reader's own description of the failure.
  static Error json(std::string text, Cause cause = Cause::malformed) {
    return Error(ErrorKind::Json, std::move(text), cause);
  }
  // `text` is the I/O error's description.
  static Error io(std::string text, Cause cause = Cause::io) {
    return Error(ErrorKind::Io, std::move(text), cause);
  }
  // Its cause is the configuration: allow_live is what lets the account trade.
  static Error live_account_guard(std::string account, std::optional<bool> paper_money) {
    Error e(ErrorKind::LiveAccountGuard, std::move(account), Cause::configuration);
    e.paper_money_ = paper_money;
    return e;
  }
  // An order refused because the session is not on the account the configuration names;
  // nothing reached the broker. Its cause is the configuration: the id is what must change.
  static Error account_not_available(std::string_view configured, std::string_view session);
  // An order refused by one of the trader's own limits before anything was sent. `text` names
  // the rule and the figures, and is shown as it stands.
  static Error risk_limit(std::string text) {
    return Error(ErrorKind::RiskLimit, std::move(text), Cause::limit);
  }

  // The same error with another cause; kind and text stay.
  [[nodiscard]] Error with_cause(Cause cause) const& {
    Error e = *this;
    e.cause_ = cause;
    return e;
  }
  [[nodiscard]] Error with_cause(Cause cause) && {
    cause_ = cause;
    return std::move(*this);
  }

  ErrorKind kind() const noexcept { return kind_; }
  Cause cause() const noexcept { return cause_; }
  // The payload text; for LiveAccountGuard, the account.
  const std::string& text() const noexcept { return text_; }
  std::optional<bool> paper_money() const noexcept { return paper_money_; }

  // The display text the front end prints, e.g. "config error: Cannot determine home directory".
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(ErrorKind kind, std::string text, Cause cause)
      : kind_(kind), cause_(cause), text_(std::move(text)) {}

  ErrorKind kind_;
  Cause cause_;
  std::string text_;
  std::optional<bool> paper_money_;
};

// The cause's stable name for logs and JSON: "disconnected", "timed_out", "not_found", ...
std::string_view cause_name(Error::Cause cause) noexcept;

// What the HTTP client reports about a failed request.
struct HttpFailure {
  // Present when the server answered with an error status (400 or above).
  std::optional<long> status;
  // The request URL.
  std::string url;
  // The response body for a status failure; otherwise the client's description of the failure.
  std::string text;
};

// The cause an error status stands for: 401 and 403 the session, 404 and 410 not found, 408
// and 504 timed out, 501 unsupported, other 5xx the server's failure, other 4xx a refusal.
Error::Cause cause_of_status(long status) noexcept;

// The Error::Http an HTTP failure turns into: "HTTP {status} from {url}: {body}" for an error
// status, the client's own description otherwise. The cause is the status's; a failure
// without an answer gets the default (io) and the client sets the one it knows.
Error from_http_failure(const HttpFailure& failure);

}  // namespace vellix_core::error

namespace vellix_core {
using error::cause_name;
using error::cause_of_status;
using error::Error;
using error::ErrorKind;
using error::from_http_failure;
using error::HttpFailure;
}  // namespace vellix_core
