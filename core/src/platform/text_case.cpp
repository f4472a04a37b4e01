/*
 * Upper-cases UTF-8 text through ICU's byte-based case mapping, with an ASCII-only pass to fall
 * back on. Text too long for ICU's 32-bit lengths, a case map that cannot be opened and a failed
 * conversion all take the fallback, so callers get a string and no error to handle.
 */
#include "platform/text_case.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vellix_core::platform {

namespace {

// Changes just the bytes a to z, so multi-byte sequences pass through intact.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

}  // namespace

std::string upper_full(std::string_view text) {
  if (text.empty()) return {};
  // A third of the 32-bit maximum, 715827882 bytes, keeps a result of three times the input within
  // ICU's length type.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3)) {
    return upper_ascii(text);
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return upper_ascii(text);

  const auto length = static_cast<std::int32_t>(text.size());
  // Full mapping grows a character to at most three; one pass usually fits.
  std::string out(text.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when handed a failing status, so the overflow of the first pass
    // must be cleared before the second.
    status = U_ZERO_ERROR;
    const std::int32_t needed =
        ucasemap_utf8ToUpper(map.get(), out.data(), static_cast<std::int32_t>(out.size()),
                             text.data(), length, &status);
    // On overflow ICU still reports the full length. Ten U+0390 take 20 bytes, so the buffer has
    // 36, but their upper case needs 60 and a second pass. The exact fit leaves no room for a
    // terminator, which ICU reports as a warning, not a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) return upper_ascii(text);
    out.resize(static_cast<std::size_t>(needed));
    return out;
  }
  return upper_ascii(text);
}

}  // namespace vellix_core::platform
