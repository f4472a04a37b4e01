#include "ibkr/tws/message_pacing.hpp"

#include "ibkr/tws/request_writer.hpp"

namespace vellix_core::ibkr::tws {

PaceLane message_lane(std::string_view frame) noexcept {
  if (frame.size() < 4) return PaceLane::second;
  const std::string_view payload = frame.substr(4);
  const std::string_view id = payload.substr(0, payload.find('\0'));
  const auto is = [&](std::int32_t message) { return id == std::to_string(message); };
  return is(request::out::kPlaceOrder) || is(request::out::kCancelOrder) || is(request::out::kReqGlobalCancel)
             ? PaceLane::first
             : PaceLane::second;
}

}  // namespace vellix_core::ibkr::tws
