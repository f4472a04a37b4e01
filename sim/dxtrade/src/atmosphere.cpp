// Atmosphere length-prefixed framing.
#include "sim/dxtrade/src/atmosphere.hpp"

#include <fmt/format.h>

#include "sim/dxtrade/src/json_text.hpp"

namespace dxtrade_sim {

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto b = static_cast<unsigned char>(utf8[i]);
    std::size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                   : (b >= 0xF0 && b <= 0xF4)    ? 4 : 0;
    if (length == 0 || i + length > utf8.size() || !is_valid_utf8(utf8.substr(i, length))) {
      units += 1;
      i += 1;
      continue;
    }
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

std::string frame_message(std::string_view message) {
  return fmt::format("{}|{}", utf16_length(message), message);
}

std::string tracking_frame(std::string_view tracking_id, int heartbeat_seconds,
                           std::string_view padding) {
  return frame_message(fmt::format("{}|{}|{}", tracking_id, heartbeat_seconds, padding));
}

std::string envelope_text(std::string_view type, const boost::json::value& account_id,
                          const boost::json::value& body) {
  std::string out = "{\"type\":";
  append_json_string(out, type);
  out += ",\"accountId\":";
  append_json_text(out, account_id);
  out += ",\"body\":";
  append_json_text(out, body);
  out += '}';
  return out;
}

std::string envelope_frame(std::string_view type, const boost::json::value& account_id,
                           const boost::json::value& body) {
  return frame_message(envelope_text(type, account_id, body));
}

}  // namespace dxtrade_sim
