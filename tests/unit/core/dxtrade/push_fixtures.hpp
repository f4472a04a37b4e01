// Shared helpers of the push-decoding tests: envelopes from JSON text, and the debug lines a
// call writes (VELLIX_DEBUG is switched on for this whole test binary).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "dxtrade/push_message.hpp"
#include "platform/json.hpp"

namespace vellix_core::dxtrade::types::testing {

inline boost::json::value json(std::string_view text) {
  auto value = platform::read_json(text);
  if (!value) {
    ADD_FAILURE() << "bad test JSON: " << value.error().text() << "\n" << text;
    return nullptr;
  }
  return std::move(*value);
}

inline DxTradeMessage decode_raw(std::string_view envelope_text) {
  auto envelope = decode_envelope(json(envelope_text));
  if (!envelope) {
    ADD_FAILURE() << "envelope refused: " << envelope.error().text() << "\n" << envelope_text;
    return message::Unknown{};
  }
  return std::move(*envelope).into_message();
}

// An envelope of `type` whose body (and account id, when given) are JSON texts.
inline std::string envelope(std::string_view type, std::string_view body, std::string_view account_id = {}) {
  std::string out = "{\"type\":\"" + std::string(type) + "\"";
  if (!account_id.empty()) out += ",\"accountId\":" + std::string(account_id);
  out += ",\"body\":" + std::string(body) + "}";
  return out;
}

inline std::vector<std::string> stderr_lines_of(const std::function<void()>& call) {
  ::testing::internal::CaptureStderr();
  call();
  std::istringstream text(::testing::internal::GetCapturedStderr());
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The message a decode yields, with the debug lines it wrote.
struct Decoded {
  DxTradeMessage message;
  std::vector<std::string> lines;
};

inline Decoded decode_logged(std::string_view envelope_text) {
  Decoded out;
  out.lines = stderr_lines_of([&] { out.message = decode_raw(envelope_text); });
  return out;
}

// The message alone; its debug lines are swallowed.
inline DxTradeMessage decode(std::string_view envelope_text) { return decode_logged(envelope_text).message; }

template <typename M>
const M& as(const DxTradeMessage& message) {
  static const M empty{};
  const auto* m = std::get_if<M>(&message);
  if (m == nullptr) {
    ADD_FAILURE() << "message is variant " << message.index();
    return empty;
  }
  return *m;
}

}  // namespace vellix_core::dxtrade::types::testing
