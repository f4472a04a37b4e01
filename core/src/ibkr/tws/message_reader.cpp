/*
 * Turns a socket's byte stream into one message per call. The loop asks the buffer for a whole
 * frame first and reads the socket only when there is none, since one read can deliver several
 * messages. A frame over 64 KiB takes several rounds.
 */
#include "ibkr/tws/message_reader.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vellix_core::ibkr::tws {

TwsResult<ReadOutcome> read_message(Socket& socket, FrameBuffer& buffer,
                                    std::vector<std::string_view>& fields,
                                    std::optional<Socket::Clock::time_point> deadline) {
  constexpr std::size_t kReadSize = 64 * 1024;
  for (;;) {
    std::string_view payload;
    switch (buffer.next(payload)) {
      case FrameBuffer::Status::frame:
        if (!split_fields(payload, fields)) {
          return TwsError{TwsError::Cause::malformed,
                          "malformed TWS message: its last field is not NUL-terminated"};
        }
        return ReadOutcome::message;
      case FrameBuffer::Status::too_long:
        return TwsError{TwsError::Cause::malformed,
                        fmt::format("TWS sent a message of {} bytes, over the limit of {} bytes",
                                    buffer.refused_length(), kMaxMessageLength)};
      case FrameBuffer::Status::need_more:
        break;
    }
    // This may move or reallocate the buffer, which ends the life of fields returned by an earlier
    // call.
    char* space = buffer.append_space(kReadSize);
    const Socket::Read got = socket.read_some(space, kReadSize, deadline);
    // A timeout is an outcome, not an error: a partly received message stays in the buffer, and a
    // later call carries on from there.
    if (got.timed_out) return ReadOutcome::timed_out;
    if (got.closed) return TwsError{TwsError::Cause::closed, "TWS closed the connection"};
    if (got.error == ECONNRESET) return TwsError{TwsError::Cause::reset, "connection reset by peer"};
    if (got.error != 0) {
      return TwsError{TwsError::Cause::io, fmt::format("reading from TWS failed: {}", std::strerror(got.error))};
    }
    // Only the bytes received are counted, not the full space requested; next() then looks again
    // for a complete frame.
    buffer.commit(got.bytes);
  }
}

}  // namespace vellix_core::ibkr::tws
