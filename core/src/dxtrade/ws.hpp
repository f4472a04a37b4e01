// The DXtrade push channel: opening it, collecting the first burst of pushed state, and the
// push thread that turns later frames into broker events.
//
//   auto hs = ws::handshake(base_url, jar.to_header_string());  // blocks ~3 s after ACCOUNTS
//   ... hs->state is the initial AppState, hs->tracking_id goes on every REST request ...
//   auto streamer = std::make_unique<ws::DxTradeStreamer>(std::move(hs->connection));
//   auto stream = broker::start(std::move(streamer));            // events + heartbeats
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "broker/broker.hpp"
#include "base/channel.hpp"
#include "platform/websocket.hpp"
#include "base/result.hpp"
#include "broker/state.hpp"
#include "dxtrade/push_book.hpp"

namespace vellix_core::dxtrade::ws {

using platform::WebSocketConnection;

struct CollectionTiming {
  std::chrono::milliseconds read_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds deadline{std::chrono::seconds(12)};
  std::chrono::milliseconds settle{std::chrono::seconds(3)};
};

inline constexpr std::chrono::seconds kPushReadTimeout{5};
// Read time-outs in a row, each after a ping that went unanswered, that end the push thread:
// a channel open but silent is as lost as a closed one, and the consumer's reconnect mends it.
inline constexpr int kSilentReadsToEnd = 3;

struct Handshake {
  state::AppState state;
  std::string tracking_id;
  std::unique_ptr<WebSocketConnection> connection;
  // Whether the platform pushed its account list before the collection's deadline.
  bool accounts_seen = false;
  // Whether the channel closed or failed during the collection.
  bool channel_ended = false;
};

// wss://host/client/connector?X-Atmosphere-tracking-id=0&... for https://host (ws for http).
std::string connect_address(std::string_view base_url);
// The upgrade request: address plus the seven headers in the order the platform's web client
// sends them; the key is filled in fresh per connection.
platform::WsUpgradeRequest upgrade_request(std::string_view base_url, std::string_view cookie_header);

// Opens the push channel and collects the initial state. Fails only when the connection or the
// upgrade fails (Error::WebSocket); reads during collection never fail it.
Result<Handshake> handshake(std::string_view base_url, std::string_view cookie_header,
                            const CollectionTiming& timing = {});

// The collection phase alone, on an open connection: what handshake() runs after the upgrade.
void collect_initial_state(WebSocketConnection& connection, Handshake& out,
                           const CollectionTiming& timing);

void set_read_timeout(WebSocketConnection& connection, std::chrono::milliseconds timeout);

// Spawns the push thread, which owns the connection and the sender from then on. With a
// book, every event is folded into it too, and the book learns when the channel ends. Each
// read that times out is a heartbeat and sends a ping; after kSilentReadsToEnd of them in a
// row with neither a frame nor a pong, the thread ends as if the channel had closed.
broker::ThreadHandle stream(std::unique_ptr<WebSocketConnection> connection,
                            Sender<broker::BrokerEvent> events,
                            std::shared_ptr<PushBook> book = nullptr);

class DxTradeStreamer final : public broker::BrokerStreamer {
 public:
  explicit DxTradeStreamer(std::unique_ptr<WebSocketConnection> connection,
                           std::chrono::milliseconds read_timeout = kPushReadTimeout,
                           std::shared_ptr<PushBook> book = nullptr)
      : connection_(std::move(connection)), read_timeout_(read_timeout), book_(std::move(book)) {}

  Result<broker::EventStream> start_streaming() && override;

 private:
  std::unique_ptr<WebSocketConnection> connection_;
  std::chrono::milliseconds read_timeout_;
  std::shared_ptr<PushBook> book_;
};

}  // namespace vellix_core::dxtrade::ws
