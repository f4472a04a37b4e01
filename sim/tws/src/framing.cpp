// Length-prefixed frames of the TWS API.
#include "sim/tws/src/framing.hpp"

namespace tws_sim {

// Cuts an incoming byte stream into payloads and builds outgoing frames. Bytes are appended to a
// buffer, and start_ marks how far next() and take_raw() have consumed it. The unframed prefix
// must be taken with take_raw() before next() is called: read as a length, "API\0" is 1095780608,
// which is over the limit and stops the reader for good.
std::optional<std::string> FrameReader::next() {
  if (oversized_ || buffered() < 4) return std::nullopt;
  // Unsigned, so bytes from 0x80 up are not sign-extended in the shifts.
  const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
  const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  if (length > max_frame_length) {
    oversized_ = true;
    return std::nullopt;
  }
  // Cannot wrap around, as at least four bytes are present. Nothing is consumed until the frame is
  // whole.
  if (buffered() - 4 < length) return std::nullopt;
  std::string payload = buffer_.substr(start_ + 4, length);
  start_ += 4 + length;
  // Drop consumed bytes once they outweigh the rest, so the buffer stays linear in size.
  if (start_ > buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return payload;
}

std::optional<std::string> FrameReader::take_raw(std::size_t n) {
  if (buffered() < n) return std::nullopt;
  std::string raw = buffer_.substr(start_, n);
  start_ += n;
  return raw;
}

std::string frame(std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string out;
  out.reserve(4 + payload.size());
  // A payload of 300 bytes gets the prefix 00 00 01 2C.
  out.push_back(static_cast<char>((n >> 24) & 0xFF));
  out.push_back(static_cast<char>((n >> 16) & 0xFF));
  out.push_back(static_cast<char>((n >> 8) & 0xFF));
  out.push_back(static_cast<char>(n & 0xFF));
  out.append(payload);
  return out;
}

SplitFields split_fields(std::string_view payload) {
  SplitFields out;
  std::size_t start = 0;
  while (start < payload.size()) {
    std::size_t nul = payload.find('\0', start);
    if (nul == std::string_view::npos) {
      out.ends_with_nul = false;
      break;
    }
    out.fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return out;
}

}  // namespace tws_sim
