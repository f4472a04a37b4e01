// TWS message framing: a 4-byte big-endian length, then that many bytes of NUL-terminated
// text fields. FrameBuffer cuts whole messages out of the bytes a socket delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vellix_core::ibkr::tws {

// No TWS message comes near this (the longest, a contract's details, is a few KiB); a larger
// length means a broken or hostile peer, and honouring it would let one header pin memory.
inline constexpr std::size_t kMaxMessageLength = 16 * 1024 * 1024;

// Appends the 4-byte big-endian length of `payload` and the payload.
void append_frame(std::string& out, std::string_view payload);

// Splits a payload into its fields. False when the payload does not end with a NUL (every
// field is NUL-terminated, so anything else is a cut or corrupt message).
[[nodiscard]] bool split_fields(std::string_view payload, std::vector<std::string_view>& fields);

class FrameBuffer {
 public:
  enum class Status { frame, need_more, too_long };

  // The next whole message's payload, valid until the next call of append_space().
  Status next(std::string_view& payload);
  // The announced length of the message that next() refused as too long.
  std::uint32_t refused_length() const noexcept { return refused_length_; }

  // Room for at least `n` more bytes at the end; commit() what was written into it.
  char* append_space(std::size_t n);
  void commit(std::size_t n) noexcept { size_ += n; }

 private:
  std::string data_;
  std::size_t start_ = 0;
  std::size_t size_ = 0;
  std::uint32_t refused_length_ = 0;
};

}  // namespace vellix_core::ibkr::tws
