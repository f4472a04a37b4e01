// The handshake in its phases: connect, the version offer and its answer, START_API and the
// wait for the first next valid order id. What the replies mean is handshake_replies'.
#include "ibkr/tws/handshake.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "ibkr/tws/handshake_replies.hpp"
#include "ibkr/tws/message_reader.hpp"
#include "ibkr/tws/requests.hpp"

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
  if (last_error) {
    text += fmt::format(": {} (code {})", last_error->text, last_error->code);
  } else if (failure.cause != TwsError::Cause::closed) {
    text += ": " + failure.message;
  }
  TwsError error{TwsError::Cause::reset, text};
  if (last_error) error.handshake_code = last_error->code;
  return error;
}

// Phase 1: the TCP connection.
TwsResult<std::unique_ptr<Socket>> connect_to(const std::string& address, Socket::Clock::time_point deadline) {
  const auto where = split_address(address);
  if (!where) {
    return TwsError{TwsError::Cause::bad_address,
                    fmt::format("invalid TWS address \"{}\": expected HOST:PORT", address)};
  }
  return Socket::connect(where->host, where->port, deadline);
}

}  // namespace

TwsResult<Opened> open_connection(const std::string& address, std::int32_t client_id,
                                  std::chrono::milliseconds timeout) {
  const auto deadline = Socket::Clock::now() + timeout;
  auto socket = connect_to(address, deadline);
  if (!socket) return socket.error();

  Opened opened;
  opened.socket = std::move(*socket);
  Socket& s = *opened.socket;
  const auto timed_out = [&](const char* waiting_for) {
    return TwsError{TwsError::Cause::timed_out,
                    fmt::format("TWS at {} did not {} within {} ms", address, waiting_for, timeout.count())};
  };
  std::vector<std::string_view> fields;

  // Phase 2: the version offer and the server's answer.
  if (auto sent = s.send_all(request::hello()); !sent) return reset_during_handshake(sent.error(), std::nullopt);
  for (;;) {
    auto got = read_message(s, opened.buffer, fields, deadline);
    if (!got) return reset_during_handshake(got.error(), std::nullopt);
    if (*got == ReadOutcome::timed_out) return timed_out("answer the API version offer");
    auto hello = take_version_answer(fields);
    if (!hello) continue;
    if (!*hello) return hello->error();
    opened.server_version = (*hello)->version;
    opened.connection_time = std::move((*hello)->connection_time);
    break;
  }

  // Phase 3: START_API and the wait for the first next valid order id.
  if (auto sent = s.send_all(request::start_api(client_id)); !sent) {
    return reset_during_handshake(sent.error(), std::nullopt);
  }
  FirstIdWait wait(opened.server_version);
  for (;;) {
    auto got = read_message(s, opened.buffer, fields, deadline);
    if (!got) return reset_during_handshake(got.error(), wait.last_error());
    if (*got == ReadOutcome::timed_out) {
      // TWS's own error (a refused login, an API setting) is why it went quiet: say so.
      TwsError error = timed_out("send its first next valid order id");
      if (const auto& said = wait.last_error()) error.message += fmt::format("; it said: {} (code {})", said->text, said->code);
      return error;
    }
    auto id = wait.take(fields);
    if (!id) continue;
    if (!*id) return id->error();
    opened.next_valid_id = **id;
    return opened;
  }
}

}  // namespace vellix_core::ibkr::tws
