// Fuzzes the daily loss lock's state file reader: any text reads as some records and at most
// one damage, and the records read are written and read back as themselves.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "risk/state_file.hpp"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vellix_core::risk::StateRead read = vellix_core::risk::parse_state_text(text);
  check(read.exists);
  // The writer turns a carriage return inside a field into a space, so only texts without
  // one must come back exactly.
  if (text.find('\r') != std::string_view::npos) return 0;
  const vellix_core::risk::StateRead again =
      vellix_core::risk::parse_state_text(vellix_core::risk::state_text(read.records));
  check(!again.damage);
  check(again.records == read.records);
  return 0;
}
