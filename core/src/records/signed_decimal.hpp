// Whole numbers that arrive as text (order ids, instrument ids): an optional sign, then
// decimal digits and nothing else, within the range of the type asked for.
//
//   std::optional<std::int32_t> id = parse_signed_decimal<std::int32_t>("-42");  // -42
#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace vellix_core {

// None for an empty text, a lone or doubled sign, spaces, fractions, exponents, hex and values
// out of range.
template <std::signed_integral T>
[[nodiscard]] std::optional<T> parse_signed_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude is read unsigned, which takes no sign of its own, so a second sign is
  // refused and the type's lowest value, one past its highest, still fits.
  using Magnitude = std::make_unsigned_t<T>;
  Magnitude magnitude = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, magnitude);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  const Magnitude limit =
      static_cast<Magnitude>(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
  if (magnitude > limit) return std::nullopt;
  // Unsigned negation wraps, and the conversion back is modular: -limit lands on the lowest value.
  return static_cast<T>(negative ? static_cast<Magnitude>(0u - magnitude) : magnitude);
}

}  // namespace vellix_core
