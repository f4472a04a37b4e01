// Fuzzes WebSocket de-framing as the push channel's client meets it: after a real opening
// handshake over an in-memory pipe, the input arrives as the server's bytes (frames,
// fragments, control frames, masks, lengths, close codes, broken UTF-8), and messages are
// read with the client's own options and turned into WsReads as the client does, until
// a close or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/beast/_experimental/test/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/websocket_reading.hpp"

namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace platform = vellix_core::platform;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::asio::io_context ioc;
  websocket::stream<beast::test::stream> client(ioc);
  websocket::stream<beast::test::stream> server(ioc);
  client.next_layer().connect(server.next_layer());
  platform::set_reading_options(client);

  beast::error_code client_ec;
  beast::error_code server_ec;
  server.async_accept([&](beast::error_code ec) { server_ec = ec; });
  client.async_handshake("push.example.test", "/ws", [&](beast::error_code ec) { client_ec = ec; });
  ioc.run();
  check(!client_ec && !server_ec);

  // The server's side now sends the input, then hangs up.
  client.next_layer().append(std::string_view(reinterpret_cast<const char*>(data), size));
  client.next_layer().close_remote();

  beast::flat_buffer buffer;
  for (std::size_t reads = 0;; ++reads) {
    check(reads <= size);  // every message takes at least one frame header of the input
    beast::error_code ec;
    bool done = false;
    client.async_read(buffer, [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
    ioc.restart();
    ioc.run();
    check(done);
    const bool got_text = client.got_text();
    const platform::WsRead read = platform::finished_read(ec, buffer, got_text);
    check(buffer.size() == 0 || read.status == platform::WsReadStatus::Error ||
          read.status == platform::WsReadStatus::Close);
    if (read.status == platform::WsReadStatus::Text || read.status == platform::WsReadStatus::Binary) {
      check(read.data.size() <= platform::kMaxWsMessageBytes && read.data.size() <= size);
      continue;
    }
    check(read.status == platform::WsReadStatus::Close || !read.data.empty());
    break;
  }
  return 0;
}
