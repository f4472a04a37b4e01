// TwsError: why a TWS request or connection failed, as the client reports it; TwsResult: a
// value or a TwsError.
#pragma once

#include <cstdint>
#include <string>

#include "result.hpp"

namespace vellix_core::ibkr::tws {

struct TwsError {
  // TWS's error code for an ERR_MSG; 0 for a failure of our own side (socket, framing,
  // a malformed message, no answer in time).
  std::int32_t code = 0;
  std::string message;

  // The text shown to users: "No security definition has been found for the request (code
  // 200)" for a TWS error, the bare message for a local failure. Callers match substrings of
  // local failures ("Connection refused", "connection reset"), so keep those words intact.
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
