// TwsError: why a TWS request or connection failed, as the client reports it.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace vellix_core::ibkr::tws
