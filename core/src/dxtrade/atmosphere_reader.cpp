// Atmosphere frame splitting: sized messages first, "|"-cutting where sizes cannot be used.
#include "dxtrade/atmosphere_reader.hpp"

#include <cstdint>
#include <cstring>

namespace vellix_core::dxtrade::types {
namespace {

constexpr std::size_t kTrackingIdLength = 36;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_continuation(char c) noexcept {
  return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// Units of the character that starts with `c`; continuation bytes belong to the character
// before them. Invalid UTF-8 is counted leniently (a WebSocket text frame is valid UTF-8, so
// only a broken server or a fuzzer sends it): it must merely never read out of bounds.
std::size_t units_of_lead(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x80u) return 1;
  if ((byte & 0xC0u) == 0x80u) return 0;
  return byte >= 0xF0u && byte <= 0xF4u ? 2 : 1;
}

bool all_digits(std::string_view part) noexcept {
  for (char c : part) {
    if (!is_digit(c)) return false;
  }
  return !part.empty();
}

// Digits followed by "|" at `pos`: the length they give (saturated just above what any
// frame could hold) and where the message starts.
struct LengthPrefix {
  std::size_t length;
  std::size_t message_begin;
};

std::optional<LengthPrefix> read_length_prefix(std::string_view frame, std::size_t pos) noexcept {
  const std::size_t limit = frame.size() + 1;
  std::size_t length = 0;
  std::size_t i = pos;
  while (i < frame.size() && is_digit(frame[i])) {
    length = length * 10 + static_cast<std::size_t>(frame[i] - '0');
    if (length > limit) length = limit;
    ++i;
  }
  if (i == pos || i == frame.size() || frame[i] != '|') return std::nullopt;
  return LengthPrefix{length, i + 1};
}

// Eight bytes at a time: this runs over every message before the JSON parser does.
bool all_ascii(const char* begin, std::size_t size) noexcept {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, begin + i, sizeof word);
    seen |= word;
  }
  for (; i < size; ++i) seen |= static_cast<unsigned char>(begin[i]);
  return (seen & kHighBits) == 0;
}

// The end of `units` UTF-16 units starting at `begin`, or nullopt when the text ends first
// or the count overshoots (the length ends inside a surrogate pair).
// Each walk is paid from `budget`; a walk it cannot pay fails like a length that does not fit.
std::optional<std::size_t> end_after_units(std::string_view frame, std::size_t begin,
                                           std::size_t units, std::size_t& budget) noexcept {
  if (units > frame.size() - begin) return std::nullopt;  // every unit takes at least a byte
  if (units > budget) {
    budget = 0;
    return std::nullopt;
  }
  budget -= units;
  std::size_t i = begin;
  if (all_ascii(frame.data() + begin, units)) {
    i += units;
  } else {
    std::size_t counted = 0;
    while (counted < units && i < frame.size()) counted += units_of_lead(frame[i++]);
    if (counted != units) return std::nullopt;
    const std::size_t walked = i - begin;
    budget -= walked < budget ? walked : budget;
  }
  while (i < frame.size() && is_continuation(frame[i])) ++i;
  return i;
}

// JSON white space, then "{": a message to decode whole, "|" characters included.
bool starts_json_object(std::string_view text) noexcept {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

}  // namespace

bool is_tracking_id(std::string_view part) noexcept {
  if (part.size() != kTrackingIdLength) return false;
  for (char c : part) {
    const bool hex_letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!(c == '-' || is_digit(c) || hex_letter)) return false;
  }
  return true;
}

std::size_t utf16_length(std::string_view utf8) noexcept {
  std::size_t units = 0;
  for (char c : utf8) units += units_of_lead(c);
  return units;
}

std::optional<std::string_view> AtmosphereFrameReader::take_sized_message() noexcept {
  const auto prefix = read_length_prefix(frame_, pos_);
  if (!prefix) return std::nullopt;
  const auto end = end_after_units(frame_, prefix->message_begin, prefix->length, scan_budget_);
  if (!end) return std::nullopt;
  // A length that fits ends at the end of the frame or right before the next length prefix;
  // anywhere else it counted something other than this message.
  if (*end != frame_.size() && !read_length_prefix(frame_, *end)) return std::nullopt;
  pos_ = *end;
  return frame_.substr(prefix->message_begin, *end - prefix->message_begin);
}

std::optional<std::string_view> AtmosphereFrameReader::take_part(std::string_view& rest,
                                                                 bool& done) noexcept {
  const std::size_t bar = rest.find('|');
  const std::string_view part = rest.substr(0, bar);
  if (bar == std::string_view::npos) {
    rest = {};
    done = true;
  } else {
    rest.remove_prefix(bar + 1);
  }
  if (part.empty() || all_digits(part)) return std::nullopt;
  if (!tracking_id_ && is_tracking_id(part)) {
    tracking_id_ = part;
    return std::nullopt;
  }
  return part;
}

std::optional<std::string_view> AtmosphereFrameReader::next_message() noexcept {
  for (;;) {
    if (in_unsized_) {
      bool done = false;
      const auto part = take_part(unsized_rest_, done);
      if (done) in_unsized_ = false;
      if (part) return part;
      continue;
    }
    if (pos_ >= frame_.size()) return std::nullopt;
    if (const auto message = take_sized_message()) {
      if (starts_json_object(*message)) return message;
      if (message->empty()) continue;
      unsized_rest_ = *message;
      in_unsized_ = true;
      continue;
    }
    // No usable length here: one part up to the next "|", as a frame without sizes is read.
    std::string_view rest = frame_.substr(pos_);
    bool done = false;
    const auto part = take_part(rest, done);
    pos_ = done ? frame_.size() : frame_.size() - rest.size();
    if (part) return part;
  }
}

}  // namespace vellix_core::dxtrade::types
