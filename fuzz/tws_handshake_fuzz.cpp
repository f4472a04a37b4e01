// Fuzzes what the TWS handshake reads from the server: the input is the byte stream TWS
// sends after the version offer (framed messages), cut into messages as the socket reader
// cuts them, then taken as the handshake takes them: messages up to the two-field version
// answer, its checks, then everything up to the first next valid order id at that version.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ibkr/tws/framing.hpp"
#include "ibkr/tws/handshake_replies.hpp"
#include "ibkr/tws/versions.hpp"

namespace {

namespace tws = vellix_core::ibkr::tws;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tws::FrameBuffer buffer;
  std::memcpy(buffer.append_space(size), data, size);
  buffer.commit(size);
  std::vector<std::string_view> fields;
  std::string_view payload;

  std::optional<tws::FirstIdWait> wait;
  while (buffer.next(payload) == tws::FrameBuffer::Status::frame) {
    if (!tws::split_fields(payload, fields)) return 0;
    if (!wait) {
      auto hello = tws::take_version_answer(fields);
      if (!hello) continue;
      if (!*hello) {
        check(hello->error().cause == tws::TwsError::Cause::malformed ||
              hello->error().cause == tws::TwsError::Cause::unsupported_version);
        return 0;
      }
      check(fields.size() == 2);
      check((*hello)->version >= tws::versions::kMin && (*hello)->version <= tws::versions::kMax);
      check((*hello)->connection_time == fields[1]);
      wait.emplace((*hello)->version);
      continue;
    }
    auto id = wait->take(fields);
    if (!id) continue;
    if (*id) check(fields.size() >= 3);  // id, version, order id
    return 0;
  }
  return 0;
}
