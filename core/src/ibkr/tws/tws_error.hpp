// TwsError: why a TWS request or connection failed, as the client reports it; TwsResult: a
// value or a TwsError.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.hpp"

namespace vellix_core::ibkr::tws {

struct TwsError {
  // What went wrong, set where the failure is found, so callers choose what to do (and what
  // to tell the user) without reading the message.
  enum class Cause {
    tws,                  // TWS answered with an error message; `code` is its number
    bad_address,          // the address is not HOST:PORT
    refused,              // nothing accepted the TCP connection
    unreachable,          // the host did not resolve, or the connection failed another way
    reset,                // the peer reset the connection, or went away during the handshake
    closed,               // the connection is closed, by the peer or by this side
    timed_out,            // no connection or answer before the deadline
    malformed,            // a message that breaks the framing or its layout
    unsupported_version,  // the server speaks a version outside the range offered
    unsendable,           // a request holds text TWS does not accept; nothing was sent
    unanswered,           // TWS ended its answers to a request without the one expected
    io,                   // a socket read or write failed another way
  };

  TwsError() = default;
  // A failure found on this side of the socket (code 0).
  TwsError(Cause why, std::string text) : cause(why), message(std::move(text)) {}
  // An error TWS sent, with its code.
  static TwsError from_tws(std::int32_t tws_code, std::string text) {
    TwsError error(Cause::tws, std::move(text));
    error.code = tws_code;
    return error;
  }

  Cause cause = Cause::io;
  // TWS's error code when the cause is `tws`; 0 otherwise.
  std::int32_t code = 0;
  std::string message;
  // For a connection TWS closed during the handshake, the code of the error it sent just
  // before (326: the client id is in use); 0 otherwise. Already part of `message`.
  std::int32_t handshake_code = 0;

  // The text shown to users: "No security definition has been found for the request (code
  // 200)" for a TWS error, the bare message for a local failure.
  std::string text() const {
    return code == 0 ? message : message + " (code " + std::to_string(code) + ")";
  }

  friend bool operator==(const TwsError&, const TwsError&) = default;
};

// Kept apart from the library's Result: the adapter decides which Error each client failure
// becomes and with which text.
template <typename T>
using TwsResult = BasicResult<T, TwsError>;

}  // namespace vellix_core::ibkr::tws
