/*
 * Opens a session in a fixed order: connect, offer the version, read the server's version and
 * time, send START_API, then read until the first next valid order id. One deadline covers the
 * connect and both read loops. Reads share opened.buffer, so bytes that arrive behind the last
 * handled message go to the caller along with the socket.
 */
#include "ibkr/tws/handshake.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "ibkr/tws/message_reader.hpp"
#include "ibkr/tws/messages.hpp"
#include "ibkr/tws/notice_codes.hpp"
#include "ibkr/tws/requests.hpp"
#include "ibkr/tws/versions.hpp"

namespace vellix_core::ibkr::tws {
namespace {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits at the last colon, so a bracketed IPv6 host keeps its own: "[::1]:4000" gives host "::1"
// and port "4000". An empty host or port is refused.
std::optional<HostPort> split_address(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) return std::nullopt;
  std::string host = address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string port = address.substr(colon + 1);
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit, so ptr must reach the end: "40x" parses 40 but is
  // refused. A number too large for unsigned is caught by ec.
  if (ec != std::errc{} || ptr != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
  return HostPort{host, port};
}

// A peer gone before the handshake finished: TWS does that after an error such as 326
// (client id in use), whose text is the useful part.
// A plain close adds nothing to the words; any other failure is named after them.
TwsError reset_during_handshake(const TwsError& failure, const std::optional<Notice>& last_error) {
  std::string text = "connection reset by TWS during the handshake";
  // A stored TWS error takes precedence over the socket's own failure text.
  if (last_error) {
    text += fmt::format(": {} (code {})", last_error->text, last_error->code);
  } else if (failure.cause != TwsError::Cause::closed) {
    text += ": " + failure.message;
  }
  return TwsError{TwsError::Cause::reset, text};
}

}  // namespace

TwsResult<Opened> open_connection(const std::string& address, std::int32_t client_id,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = Socket::Clock::now() + timeout;
  const auto where = split_address(address);
  if (!where) {
    return TwsError{TwsError::Cause::bad_address,
                    fmt::format("invalid TWS address \"{}\": expected HOST:PORT", address)};
  }
  auto socket = Socket::connect(where->host, where->port, deadline);
  if (!socket) return socket.error();

  Opened opened;
  opened.socket = std::move(*socket);
  Socket& s = *opened.socket;
  // Reports the whole timeout, not the share of it that was left for this step.
  const auto timed_out = [&](const char* waiting_for) {
    return TwsError{TwsError::Cause::timed_out,
                    fmt::format("TWS at {} did not {} within {} ms", address, waiting_for, timeout.count())};
  };
  if (auto sent = s.send_all(request::hello()); !sent) return reset_during_handshake(sent.error(), std::nullopt);

  std::vector<std::string_view> fields;
  std::optional<Notice> last_error;
  // The server's answer to the version offer: exactly two fields, its version and time.
  for (;;) {
    // Each read may move the buffer and so invalidates the views in fields; whatever must outlast
    // it has to be copied, as connection_time is below.
    auto got = read_message(s, opened.buffer, fields, deadline);
    if (!got) return reset_during_handshake(got.error(), last_error);
    if (*got == ReadOutcome::timed_out) return timed_out("answer the API version offer");
    // A message with any other number of fields is dropped and the wait goes on until the
    // deadline.
    if (fields.size() == 2) break;
  }
  int version = 0;
  const auto [ptr, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), version);
  // The whole field must be a number; a partly numeric one is refused rather than cut short.
  if (ec != std::errc{} || ptr != fields[0].data() + fields[0].size()) {
    return TwsError{TwsError::Cause::malformed,
                    fmt::format("TWS answered the version offer with {} instead of a version",
                                std::string(fields[0]))};
  }
  // Settled before START_API because decode_message() picks field layouts by this version.
  if (version < versions::kMin || version > versions::kMax) {
    return TwsError{TwsError::Cause::unsupported_version,
                    fmt::format("TWS server version {} is outside the range this client speaks ({}..{}); "
                                "update TWS or IB Gateway",
                                version, versions::kMin, versions::kMax)};
  }
  opened.server_version = version;
  opened.connection_time = std::string(fields[1]);

  if (auto sent = s.send_all(request::start_api(client_id)); !sent) {
    return reset_during_handshake(sent.error(), std::nullopt);
  }
  for (;;) {
    auto got = read_message(s, opened.buffer, fields, deadline);
    if (!got) return reset_during_handshake(got.error(), last_error);
    if (*got == ReadOutcome::timed_out) {
      // TWS's own error (a refused login, an API setting) is why it went quiet: say so.
      TwsError error = timed_out("send its first next valid order id");
      if (last_error) error.message += fmt::format("; it said: {} (code {})", last_error->text, last_error->code);
      return error;
    }
    // A message that fails to decode ends the handshake, even if it is not the awaited id.
    auto message = decode_message(fields, version);
    if (!message) return message.error();
    if (const auto* id = std::get_if<NextValidId>(&*message)) {
      opened.next_valid_id = id->order_id;
      // Returns at the first id without draining the buffer; messages already received behind it
      // are left for the caller's reads.
      return opened;
    }
    // Notices are passed over so they cannot displace a real error: after 326, a 2104 (within 2100
    // to 2199) leaves last_error at 326. A later real error does replace it.
    if (const auto* err = std::get_if<ErrorMessage>(&*message); err && !is_notice_code(err->notice.code)) {
      last_error = err->notice;
    }
    // Other messages before the first id (accounts, farm notices) are asked for again later.
  }
}

}  // namespace vellix_core::ibkr::tws
