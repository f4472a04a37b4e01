/*
 * Writes length-prefixed messages and cuts them back out of received bytes. In FrameBuffer, start_
 * to size_ is the unread part of data_: the caller writes into append_space(), commits what
 * arrived, then calls next(). Payloads and the fields split from them are views into that storage.
 */
#include "ibkr/tws/framing.hpp"

#include <cstring>

namespace vellix_core::ibkr::tws {

void append_frame(std::string& out, std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  const char header[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                          static_cast<char>(n >> 8), static_cast<char>(n)};
  out.append(header, 4);
  out.append(payload);
}

bool split_fields(std::string_view payload, std::vector<std::string_view>& fields) {
  fields.clear();
  // The final NUL guarantees that find() below succeeds for each field. A payload of "17", NUL,
  // NUL gives the fields "17" and "".
  if (payload.empty() || payload.back() != '\0') return false;
  std::size_t begin = 0;
  while (begin < payload.size()) {
    const std::size_t end = payload.find('\0', begin);
    fields.emplace_back(payload.data() + begin, end - begin);
    begin = end + 1;
  }
  return true;
}

FrameBuffer::Status FrameBuffer::next(std::string_view& payload) {
  const std::size_t available = size_ - start_;
  if (available < 4) return Status::need_more;
  const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + start_);
  const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  // Checked before waiting for the body, so an oversized length never makes the buffer grow to
  // hold it. start_ stays put, so calling again refuses the same header.
  if (length > kMaxMessageLength) {
    refused_length_ = length;
    return Status::too_long;
  }
  // available is at least 4 here, so the subtraction cannot wrap. The header stays unread and is
  // parsed again once more bytes arrive.
  if (available - 4 < length) return Status::need_more;
  payload = std::string_view(data_.data() + start_ + 4, length);
  start_ += 4 + std::size_t{length};
  return Status::frame;
}

char* FrameBuffer::append_space(std::size_t n) {
  if (start_ > 0) {
    // Keep only the unread tail so the buffer never grows past one message plus one read.
    std::memmove(data_.data(), data_.data() + start_, size_ - start_);
    size_ -= start_;
    start_ = 0;
  }
  // data_ only grows; size_, not data_.size(), marks where received bytes end.
  if (data_.size() < size_ + n) data_.resize(size_ + n);
  return data_.data() + size_;
}

}  // namespace vellix_core::ibkr::tws
