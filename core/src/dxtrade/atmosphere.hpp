// One pushed Atmosphere frame decoded: its tracking id and its DXtrade messages, in order.
//
//   PushFrameDecoder decoder;               // one per push connection: reuses its buffers
//   AtmosphereFrame frame;
//   decoder.decode(text, frame);            // never fails; what cannot be decoded is dropped
//   for (auto& message : frame.messages) ...
//
// Every text the frame reader yields (atmosphere_reader.hpp) is read as one JSON envelope and turned
// into a message; texts that are no envelope are dropped, reported only by debug lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dxtrade/parse_arena.hpp"
#include "dxtrade/push_message.hpp"
#include "platform/json.hpp"

namespace vellix_core::dxtrade::types {

struct AtmosphereFrame {
  // The frame's first tracking id; absent when it carried none.
  std::optional<std::string> tracking_id;
  std::vector<DxTradeMessage> messages;
};

class PushFrameDecoder {
 public:
  // Replaces `out` with the frame's content, reusing the capacity of its message list.
  void decode(std::string_view frame, AtmosphereFrame& out);

 private:
  void decode_part(std::string_view part, AtmosphereFrame& out);

  // Declared before the reader: the reader's stack may still refer to arena memory when
  // the decoder goes away.
  ParseArena arena_;
  platform::JsonReader reader_;
  // Reused for every message so that its type text keeps its capacity.
  WsEnvelope envelope_;
};

// One frame with a fresh decoder; a push thread keeps a PushFrameDecoder instead.
[[nodiscard]] AtmosphereFrame parse_atmosphere_frame(std::string_view frame);

}  // namespace vellix_core::dxtrade::types
