// Test helpers: a client's bytes built from field lists, and the stand-in's output split back
// into messages of fields.
#pragma once

#include <string>
#include <vector>

#include "sim/tws/src/framing.hpp"

namespace tws_sim::test {

using Fields = std::vector<std::string>;

inline std::string payload_of(const Fields& fields) {
  std::string p;
  for (const auto& f : fields) {
    p += f;
    p.push_back('\0');
  }
  return p;
}

inline std::string client_frame(const Fields& fields) { return frame(payload_of(fields)); }

// "API\0" and the version offer, unframed prefix then one frame without NUL.
inline std::string client_hello(const std::string& offer) { return std::string(api_prefix) + frame(offer); }

inline std::vector<Fields> split_output(const std::string& bytes) {
  FrameReader reader;
  reader.append(bytes);
  std::vector<Fields> out;
  while (auto p = reader.next()) out.push_back(split_fields(*p).fields);
  return out;
}

}  // namespace tws_sim::test
