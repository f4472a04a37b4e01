// Reading a TWS stream item by item up to a deadline, telling apart why the reading ended.
//
//   auto end = read_until(stream, deadline, [&](Row row) { keep(row); return true; });
//   if (end == StreamEnd::TimedOut) ...
#pragma once

#include <chrono>
#include <utility>

#include "ibkr/tws/stream.hpp"

namespace vellix_core::ibkr {

enum class StreamEnd {
  Stopped,   // the visitor asked to stop
  Ended,     // the stream ended cleanly (end marker or cancel)
  Failed,    // the stream failed; stream.failure() says why
  TimedOut,  // the deadline passed first
};

// Hands each item to `visit` (returning false stops the reading) until the stream ends,
// fails or the deadline passes.
template <typename T, typename Visit>
StreamEnd read_until(tws::Stream<T>& stream, std::chrono::steady_clock::time_point deadline,
                     Visit&& visit) {
  for (;;) {
    auto item = stream.next_until(deadline);
    if (!item) {
      if (stream.timed_out()) return StreamEnd::TimedOut;
      return stream.failure() ? StreamEnd::Failed : StreamEnd::Ended;
    }
    if (!visit(std::move(*item))) return StreamEnd::Stopped;
  }
}

}  // namespace vellix_core::ibkr
