// How the WebSocket client reads its stream once open: the options set on every stream (the
// message size limit among them) and what one finished read comes to. Templates over the
// stream's lower layer, so that an in-memory stream is read exactly as a socket is.
#pragma once

#include <cstddef>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "platform/websocket.hpp"

namespace vellix_core::platform {

// A larger message fails the read: the push channel's largest (an instrument list) is a few
// MiB, and a peer must not be able to pin unbounded memory with one announced length.
inline constexpr std::size_t kMaxWsMessageBytes = 64u * 1024 * 1024;

template <typename NextLayer>
void set_reading_options(boost::beast::websocket::stream<NextLayer>& ws) {
  ws.read_message_max(kMaxWsMessageBytes);
  ws.auto_fragment(false);
}

// The WsRead a completed async_read gives: the message (taken out of `buffer`) as text or
// binary by `got_text`, a Close for the closing handshake, an Error with the read's text.
[[nodiscard]] WsRead finished_read(boost::beast::error_code ec, boost::beast::flat_buffer& buffer,
                                   bool got_text);

}  // namespace vellix_core::platform
