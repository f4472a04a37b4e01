// Splitting one Atmosphere push frame into its message texts and the tracking id.
//
// With TrackMessageSize the server writes every message as its length, "|", then the
// message, the length counted as the web client's JavaScript counts string length (UTF-16
// code units). The reader takes each message by its length, so a "|" inside a JSON string
// and messages written back to back survive; where a length is missing or does not fit the
// text it falls back to cutting at "|". A message that is not JSON (the handshake's
// "<tracking id>|<heartbeat>|<padding>|", padding like "X") is cut at "|" as well.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vellix_core::dxtrade::types {

// The textual form of a UUID: 36 characters, each "-", a digit or a hexadecimal letter.
bool is_tracking_id(std::string_view part) noexcept;

// Walks one frame, without allocating; the views point into the frame text.
//
//   AtmosphereFrameReader reader(frame);
//   while (auto text = reader.next_message()) decode(*text);
//   if (auto id = reader.tracking_id()) ...
//
// Skipped: empty parts, parts made only of ASCII digits (length prefixes or the heartbeat
// interval), and the first tracking id, which tracking_id() reports. Every other part is
// returned: a JSON message whole, any other text cut at "|".
class AtmosphereFrameReader {
 public:
  explicit AtmosphereFrameReader(std::string_view frame) noexcept
      : frame_(frame), scan_budget_(4 * frame.size() + 1024) {}

  // The next text to decode as an envelope, in frame order; nullopt once the frame is done.
  std::optional<std::string_view> next_message() noexcept;
  // The first tracking id of the frame met so far (all of them once next_message() ended).
  std::optional<std::string_view> tracking_id() const noexcept { return tracking_id_; }

 private:
  // The text of the sized message at pos_, or nullopt when there is no length prefix there
  // or the length does not fit the text; advances pos_ past the message on success.
  std::optional<std::string_view> take_sized_message() noexcept;
  // Takes the "|"-separated part at the front of `rest`; returns it when it is to be decoded.
  std::optional<std::string_view> take_part(std::string_view& rest, bool& done) noexcept;

  std::string_view frame_;
  std::size_t pos_ = 0;
  // What is left of a non-JSON sized message, cut at "|" part by part.
  std::string_view unsized_rest_;
  bool in_unsized_ = false;
  std::optional<std::string_view> tracking_id_;
  // Bytes that measuring lengths may still walk. Genuine frames walk each message about
  // twice; a frame of many long lengths that do not fit would walk the frame once per length
  // (quadratic time), so once the budget is spent the rest is cut at "|" only.
  std::size_t scan_budget_;
};

// UTF-16 code units of UTF-8 text as JavaScript's String.length counts them: code points
// above U+FFFF count 2. Bytes that are no valid UTF-8 count 1 each, as the replacement
// character they would decode to. Exposed for tests and the corpus generator.
std::size_t utf16_length(std::string_view utf8) noexcept;

}  // namespace vellix_core::dxtrade::types
