// Fuzzes what the DXtrade REST requests read from the platform's answers: the suggestion
// answer, the instrument details answer and the answer text handed back to callers. Whatever
// the bytes, nothing crashes, failures are IO errors, and answer texts are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dxtrade/market_requests.hpp"
#include "dxtrade/request_answer.hpp"
#include "platform/json.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  using namespace vellix_core::dxtrade;

  auto suggestions = decode_suggestions(body);
  if (!suggestions) require(suggestions.error().kind() == vellix_core::ErrorKind::Io);
  auto instrument = decode_instrument_answer(body);
  if (!instrument) require(instrument.error().kind() == vellix_core::ErrorKind::Io);

  // The text is valid UTF-8 (a JSON string of it reads back as the same text) and stays as
  // it is when read again.
  const std::string text = answer_text(body);
  require(answer_text(text) == text);
  std::string quoted;
  vellix_core::platform::append_json_string(quoted, text);
  auto back = vellix_core::platform::read_json(quoted);
  require(back.has_value() && back->is_string() && back->get_string() == text);
  return 0;
}
