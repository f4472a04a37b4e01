// Decoding a push frame: the reader's texts through the strict JSON reader into envelopes.
#include "atmosphere.hpp"

#include <exception>
#include <utility>

#include "../debug.hpp"
#include "atmosphere_reader.hpp"
#include "debug.hpp"

namespace vellix_core::dxtrade::types {
namespace {

void report_dropped(std::string_view part, const Error& error) {
  if (!part.empty() && part.front() == '{') {
    debug::print_line("[ws] Failed to parse envelope: {} | raw: {}", error.text(),
                      debug::cut_chars(part, 300));
  } else {
    debug::print_line("[ws] Non-JSON frame part ({} chars): {}", part.size(),
                      debug::cut_chars(part, 200));
  }
}

}  // namespace

void PushFrameDecoder::decode(std::string_view frame, AtmosphereFrame& out) {
  out.tracking_id.reset();
  out.messages.clear();
  AtmosphereFrameReader reader(frame);
  while (const auto part = reader.next_message()) {
    // Decoding allocates; running out of memory on one hostile part must not end the frame.
    try {
      auto value = reader_.read(*part);
      if (!value) {
        if (debug_enabled()) report_dropped(*part, value.error());
        continue;
      }
      auto envelope = decode_envelope(std::move(*value));
      if (!envelope) {
        if (debug_enabled()) report_dropped(*part, envelope.error());
        continue;
      }
      if (debug_enabled()) {
        debug::print_line("[ws] Got message type={} accountId={}", envelope->type,
                          platform::write_json(envelope->accountId));
      }
      out.messages.push_back(std::move(*envelope).into_message());
    } catch (const std::exception& e) {
      if (debug_enabled()) report_dropped(*part, Error::json(e.what()));
    }
  }
  if (const auto id = reader.tracking_id()) out.tracking_id.emplace(*id);
}

AtmosphereFrame parse_atmosphere_frame(std::string_view frame) {
  PushFrameDecoder decoder;
  AtmosphereFrame out;
  decoder.decode(frame, out);
  return out;
}

}  // namespace vellix_core::dxtrade::types
