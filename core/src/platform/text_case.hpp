// Unicode upper-casing of UTF-8 text with the full case mapping (one character may become
// several: "ß" gives "SS"), wrapped once so callers never see ICU.
//
//   std::string loud = platform::upper_full("PendingCancel");  // "PENDINGCANCEL"
#pragma once

#include <string>
#include <string_view>

namespace vellix_core::platform {

// The text upper-cased by the root locale's full mapping. Bytes that are not well-formed
// UTF-8 are kept as they are; should ICU fail outright, ASCII letters are still upper-cased.
[[nodiscard]] std::string upper_full(std::string_view text);

}  // namespace vellix_core::platform
