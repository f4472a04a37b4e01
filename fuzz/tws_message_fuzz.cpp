// TWS message decoding from raw socket bytes: framing (lengths, the cap), field splitting
// and every decoder at every server version this client speaks. The first byte picks the
// version; the rest is the byte stream as a socket would deliver it, and is also decoded
// as one bare payload so the decoders see inputs without valid length prefixes too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/messages.hpp"
#include "ibkr/tws/versions.hpp"

namespace tws = vellix_core::ibkr::tws;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int version = tws::versions::kMin + data[0] % (tws::versions::kMax - tws::versions::kMin + 1);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> fields;

  tws::FrameBuffer buffer;
  std::memcpy(buffer.append_space(bytes.size()), bytes.data(), bytes.size());
  buffer.commit(bytes.size());
  std::string_view payload;
  while (buffer.next(payload) == tws::FrameBuffer::Status::frame) {
    if (!tws::split_fields(payload, fields)) break;
    if (!tws::decode_message(fields, version)) break;
  }

  if (tws::split_fields(bytes, fields)) (void)tws::decode_message(fields, version);
  return 0;
}
