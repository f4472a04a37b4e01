// Fuzzes the texts the IBKR adapter reads from TWS and from its callers: status words
// upper-cased for display, summary values and multipliers read as numbers, security-type
// codes named, and order ids read for a cancel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ibkr/convert.hpp"
#include "ibkr/handle.hpp"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace types = vellix_core::ibkr::types;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string status = types::normalize_order_status(input);
  // Upper-casing never loses text: each character maps to one to three.
  check(input.empty() == status.empty());
  check(types::normalize_order_status(status) == types::normalize_order_status(status));

  if (const auto number = types::parse_decimal(input)) check(std::isfinite(*number));

  const std::string name = types::security_type_name(input);
  check(!name.empty());

  if (const auto id = vellix_core::ibkr::parse_order_id(input)) {
    // Only an optional sign and digits read, and the id's own text reads back to it.
    const std::string_view digits =
        input.front() == '+' || input.front() == '-' ? input.substr(1) : input;
    check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos);
    check(vellix_core::ibkr::parse_order_id(std::to_string(*id)) == id);
  }
  return 0;
}
