// The handshake's replies: the version answer's checks and the wait for the first id.
#include "ibkr/tws/handshake_replies.hpp"

#include <charconv>
#include <variant>

#include <fmt/format.h>

#include "ibkr/tws/messages.hpp"
#include "ibkr/tws/notice_codes.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws {

std::optional<TwsResult<ServerHello>> take_version_answer(std::span<const std::string_view> fields) {
  if (fields.size() != 2) return std::nullopt;
  int version = 0;
  const auto [ptr, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), version);
  if (ec != std::errc{} || ptr != fields[0].data() + fields[0].size()) {
    return TwsError{TwsError::Cause::malformed,
                    fmt::format("TWS answered the version offer with {} instead of a version",
                                std::string(fields[0]))};
  }
  if (version < versions::kMin || version > versions::kMax) {
    return TwsError{TwsError::Cause::unsupported_version,
                    fmt::format("TWS server version {} is outside the range this client speaks ({}..{}); "
                                "update TWS or IB Gateway",
                                version, versions::kMin, versions::kMax)};
  }
  return ServerHello{version, std::string(fields[1])};
}

std::optional<TwsResult<OrderId>> FirstIdWait::take(std::span<const std::string_view> fields) {
  auto message = decode_message(fields, server_version_);
  if (!message) return message.error();
  if (const auto* id = std::get_if<NextValidId>(&*message)) return id->order_id;
  if (const auto* err = std::get_if<ErrorMessage>(&*message); err && !is_notice_code(err->notice.code)) {
    last_error_ = err->notice;
  }
  return std::nullopt;
}

}  // namespace vellix_core::ibkr::tws
