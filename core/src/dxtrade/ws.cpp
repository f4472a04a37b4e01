// Push channel connection, initial collection and the push thread.
#include "dxtrade/ws.hpp"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "dxtrade/atmosphere.hpp"
#include "dxtrade/push_events.hpp"
#include "dxtrade/push_message.hpp"

namespace vellix_core::dxtrade::ws {

namespace {

using Clock = std::chrono::steady_clock;
using platform::WsReadStatus;

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// The authority of the base URL: after its first "://" up to the next "/"; without a scheme,
// the text before the first "/".
std::string host_of(std::string_view base_url) {
  auto scheme_end = base_url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? base_url : base_url.substr(scheme_end + 3);
  return std::string(rest.substr(0, rest.find('/')));
}

bool holds_accounts(const std::vector<types::DxTradeMessage>& messages) {
  for (const auto& m : messages) {
    if (std::holds_alternative<types::message::Accounts>(m)) return true;
  }
  return false;
}

}  // namespace

std::string connect_address(std::string_view base_url) {
  std::string address(base_url);
  replace_all(address, "https://", "wss://");
  replace_all(address, "http://", "ws://");
  address +=
      "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
      "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
      "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
      "&sessionState=dx-new&guest-mode=false";
  return address;
}

platform::WsUpgradeRequest upgrade_request(std::string_view base_url, std::string_view cookie_header) {
  platform::WsUpgradeRequest request;
  request.url = connect_address(base_url);
  request.headers = {
      {"Host", host_of(base_url)},
      {"Cookie", std::string(cookie_header)},
      {"Origin", std::string(base_url)},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", ""},
  };
  request.max_redirects = 3;
  return request;
}

void set_read_timeout(WebSocketConnection& connection, std::chrono::milliseconds timeout) {
  connection.set_read_timeout(timeout);
}

void collect_initial_state(WebSocketConnection& connection, Handshake& out, const CollectionTiming& timing) {
  // A read waits no longer than its phase has left: a platform that pushes nothing after its
  // first burst would otherwise hold connecting for a whole read time-out past the phase's
  // end. A read cut short stays in flight, so nothing pushed is lost; the push thread reads on.
  const auto read_until = [&](Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    set_read_timeout(connection, std::min(std::max(left, std::chrono::milliseconds(1)), timing.read_timeout));
    return connection.read();
  };
  const auto deadline = Clock::now() + timing.deadline;
  bool settle = false;
  while (Clock::now() <= deadline) {
    auto read = read_until(deadline);
    if (read.status == WsReadStatus::TimedOut || read.status == WsReadStatus::Binary) continue;
    if (read.status != WsReadStatus::Text) {  // close or read error: the collection ends
      out.channel_ended = true;
      break;
    }
    auto frame = types::parse_atmosphere_frame(read.data);
    if (frame.tracking_id) out.tracking_id = std::move(*frame.tracking_id);
    const bool accounts = holds_accounts(frame.messages);
    for (auto& message : frame.messages) apply_message(out.state, std::move(message));
    if (accounts) {
      out.accounts_seen = true;
      settle = true;
      break;
    }
  }
  if (settle) {
    const auto settle_end = Clock::now() + timing.settle;
    while (Clock::now() <= settle_end) {
      auto read = read_until(settle_end);
      if (read.status == WsReadStatus::TimedOut || read.status == WsReadStatus::Binary) continue;
      if (read.status != WsReadStatus::Text) break;
      auto frame = types::parse_atmosphere_frame(read.data);
      // Once an id is held, later ones are not the session's.
      if (frame.tracking_id && out.tracking_id.empty()) out.tracking_id = std::move(*frame.tracking_id);
      for (auto& message : frame.messages) apply_message(out.state, std::move(message));
    }
  }
  set_read_timeout(connection, timing.read_timeout);
  out.state.connection_status = "Connected";
  out.state.connected = true;
}

Result<Handshake> handshake(std::string_view base_url, std::string_view cookie_header,
                            const CollectionTiming& timing) {
  auto connection = WebSocketConnection::open(upgrade_request(base_url, cookie_header));
  if (!connection) return std::move(connection).error();
  Handshake out;
  out.connection = std::move(*connection);
  collect_initial_state(*out.connection, out, timing);
  return out;
}

broker::ThreadHandle stream(std::unique_ptr<WebSocketConnection> connection,
                            Sender<broker::BrokerEvent> events, std::shared_ptr<PushBook> book) {
  if (book) book->set_streaming(true);
  std::thread thread([connection = std::move(connection), events = std::move(events),
                      book = std::move(book)]() mutable {
    int silent_reads = 0;
    std::uint64_t pongs = connection->pongs();
    for (;;) {
      auto read = connection->read();
      if (read.status != WsReadStatus::TimedOut) silent_reads = 0;
      if (read.status == WsReadStatus::Text) {
        auto frame = types::parse_atmosphere_frame(read.data);
        bool receiver_gone = false;
        for (auto& message : frame.messages) {
          types::for_each_broker_event(std::move(message), [&](broker::BrokerEvent&& event) {
            if (book) book->apply(event);
            if (!receiver_gone && !events.send(std::move(event))) receiver_gone = true;
          });
          if (receiver_gone) break;
        }
        if (receiver_gone) break;
      } else if (read.status == WsReadStatus::Binary) {
        continue;
      } else if (read.status == WsReadStatus::TimedOut) {
        const std::uint64_t heard = connection->pongs();
        silent_reads = heard != pongs ? 0 : silent_reads + 1;
        pongs = heard;
        if (silent_reads >= kSilentReadsToEnd) break;
        if (!events.send(broker::event::Heartbeat{})) break;
        connection->ping();
      } else {
        break;  // close message or read error
      }
    }
    connection->close();
    if (book) book->set_streaming(false);
    // The connection and the sender go with the thread; the receiver then sees the channel closed.
  });
  return broker::ThreadHandle(std::move(thread));
}

Result<broker::EventStream> DxTradeStreamer::start_streaming() && {
  set_read_timeout(*connection_, read_timeout_);
  auto [tx, rx] = make_channel<broker::BrokerEvent>();
  auto thread = stream(std::move(connection_), std::move(tx), std::move(book_));
  return broker::EventStream{std::move(rx), std::move(thread)};
}

}  // namespace vellix_core::dxtrade::ws
