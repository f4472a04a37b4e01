// The TWS API frame: a 4-byte big-endian length, then that many payload bytes; a payload is
// a run of text fields, each ended by one NUL byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tws_sim {

// Frames longer than this are taken as a broken peer, not as a message to wait for.
inline constexpr std::size_t max_frame_length = 16 * 1024 * 1024;

// The four bytes a client sends before anything else.
inline constexpr std::string_view api_prefix{"API\0", 4};

// Splits a byte stream into frame payloads as bytes arrive in any pieces.
class FrameReader {
 public:
  void append(std::string_view bytes) { buffer_.append(bytes); }

  // The next whole payload, or nothing while it is incomplete.
  std::optional<std::string> next();

  // A length prefix over max_frame_length was seen; the stream cannot be read on.
  bool oversized() const { return oversized_; }

  // Takes exactly n raw bytes (for the unframed "API\0"), or nothing while fewer are here.
  std::optional<std::string> take_raw(std::size_t n);

  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool oversized_ = false;
};

// Length prefix plus payload.
std::string frame(std::string_view payload);

struct SplitFields {
  std::vector<std::string> fields;
  bool ends_with_nul = true;  // false: bytes after the last NUL were dropped
};

// Splits a payload at NUL bytes; the empty piece after the last NUL is not a field.
SplitFields split_fields(std::string_view payload);

}  // namespace tws_sim
