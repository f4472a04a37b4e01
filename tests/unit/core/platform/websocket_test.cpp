// The WebSocket client against a raw loopback server that writes frames byte by byte, so the
// tests control exactly what crosses the wire (split frames, pings, refusals, redirects).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

#include "platform/websocket.hpp"

namespace vellix_core::platform {
namespace {

using namespace std::chrono_literals;

std::string accept_key(const std::string& key) {
  std::string in = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  std::string out(boost::beast::detail::base64::encoded_size(sizeof digest), '\0');
  out.resize(boost::beast::detail::base64::encode(out.data(), digest, sizeof digest));
  return out;
}

std::string frame(unsigned char opcode, const std::string& payload) {
  std::string f;
  f += static_cast<char>(0x80 | opcode);
  if (payload.size() < 126) {
    f += static_cast<char>(payload.size());
  } else {
    f += static_cast<char>(126);
    f += static_cast<char>((payload.size() >> 8) & 0xff);
    f += static_cast<char>(payload.size() & 0xff);
  }
  return f + payload;
}

// One connection's server side: the raw request, and a socket to write frames to.
struct Peer {
  int fd = -1;
  std::string request;

  void send(const std::string& bytes) const { ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
  std::string header(const std::string& name) const {
    auto pos = request.find("\r\n" + name + ": ");
    if (pos == std::string::npos) return {};
    pos += name.size() + 4;
    return request.substr(pos, request.find("\r\n", pos) - pos);
  }
  void accept_upgrade() const {
    send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " + accept_key(header("Sec-WebSocket-Key")) + "\r\n\r\n");
  }
  // Reads one masked client frame and returns (opcode, payload).
  std::pair<int, std::string> read_frame() const {
    unsigned char h[2];
    if (::recv(fd, h, 2, MSG_WAITALL) != 2) return {-1, {}};
    std::size_t len = h[1] & 0x7f;
    unsigned char mask[4];
    ::recv(fd, mask, 4, MSG_WAITALL);
    std::string payload(len, '\0');
    if (len) ::recv(fd, payload.data(), len, MSG_WAITALL);
    for (std::size_t i = 0; i < len; ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    return {h[0] & 0x0f, payload};
  }
};

// A loopback listener that hands each accepted connection, with its request read, to `serve`.
class RawServer {
 public:
  explicit RawServer(std::function<void(Peer&)> serve) : serve_(std::move(serve)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~RawServer() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string base() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }

 private:
  void loop() {
    while (!stop_) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      Peer peer{fd, {}};
      char c;
      while (peer.request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) peer.request += c;
      serve_(peer);
      ::close(fd);
    }
  }
  std::function<void(Peer&)> serve_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

WsUpgradeRequest request_for(const std::string& url) {
  return {url,
          {{"Host", "placeholder"},
           {"Cookie", "a=1; b=2"},
           {"Origin", "https://origin.example"},
           {"Connection", "Upgrade"},
           {"Upgrade", "websocket"},
           {"Sec-WebSocket-Version", "13"},
           {"Sec-WebSocket-Key", ""}}};
}

TEST(WebSocketClient, SendsTheHeadersInOrderWithAFreshKeyAndReadsWholeMessages) {
  std::string first_request, first_key, second_key;
  RawServer server([&](Peer& p) {
    if (first_request.empty()) {
      first_request = p.request;
      first_key = p.header("Sec-WebSocket-Key");
    } else {
      second_key = p.header("Sec-WebSocket-Key");
    }
    p.accept_upgrade();
    p.send(frame(0x1, "hello|world"));
    p.send(frame(0x8, ""));
    p.read_frame();
  });
  for (int i = 0; i < 2; ++i) {
    auto conn = WebSocketConnection::open(request_for(server.base() + "/client/connector?a=1&b=x%2Fy"));
    ASSERT_TRUE(conn) << conn.error().display();
    (*conn)->set_read_timeout(5s);
    auto r = (*conn)->read();
    EXPECT_EQ(r.status, WsReadStatus::Text);
    EXPECT_EQ(r.data, "hello|world");
    EXPECT_EQ((*conn)->read().status, WsReadStatus::Close);
  }
  std::string expected_head = "GET /client/connector?a=1&b=x%2Fy HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(server.port()) +
                              "\r\nCookie: a=1; b=2\r\nOrigin: https://origin.example\r\n"
                              "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                              "Sec-WebSocket-Key: " + first_key + "\r\n\r\n";
  EXPECT_EQ(first_request, expected_head);
  EXPECT_EQ(first_key.size(), 24u);
  EXPECT_NE(first_key, second_key);
}

// A time-out in the middle of a frame must not lose or corrupt it, and pings get answered.
TEST(WebSocketClient, ReadTimeOutMidFrameKeepsTheStreamIntact) {
  std::string pong;
  RawServer server([&](Peer& p) {
    p.accept_upgrade();
    std::string big(300, 'x');
    std::string f = frame(0x1, big);
    p.send(f.substr(0, 10));
    std::this_thread::sleep_for(300ms);
    p.send(f.substr(10));
    p.send(frame(0x9, "are-you-there"));
    p.send(frame(0x1, "after"));
    auto [op, payload] = p.read_frame();
    if (op == 0xA) pong = payload;
    p.send(frame(0x8, ""));
    p.read_frame();
  });
  auto conn = WebSocketConnection::open(request_for(server.base() + "/"));
  ASSERT_TRUE(conn) << conn.error().display();
  (*conn)->set_read_timeout(100ms);
  auto r = (*conn)->read();
  EXPECT_EQ(r.status, WsReadStatus::TimedOut);
  (*conn)->set_read_timeout(5s);
  r = (*conn)->read();
  ASSERT_EQ(r.status, WsReadStatus::Text);
  EXPECT_EQ(r.data, std::string(300, 'x'));
  r = (*conn)->read();
  EXPECT_EQ(r.data, "after");
  EXPECT_EQ((*conn)->read().status, WsReadStatus::Close);
  EXPECT_EQ(pong, "are-you-there");
}

TEST(WebSocketClient, RefusedUpgradesAndRedirects) {
  int hops = 0;
  RawServer server([&](Peer& p) {
    if (p.request.rfind("GET /forbidden", 0) == 0) {
      p.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    } else if (p.request.rfind("GET /loop", 0) == 0) {
      ++hops;
      p.send("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
    } else if (p.request.rfind("GET /moved", 0) == 0) {
      p.send("HTTP/1.1 301 Moved\r\nLocation: /final?x=1\r\nContent-Length: 0\r\n\r\n");
    } else {
      p.accept_upgrade();
      p.send(frame(0x1, p.request.substr(0, p.request.find("\r\n"))));
      p.send(frame(0x8, ""));
      p.read_frame();
    }
  });
  auto refused = WebSocketConnection::open(request_for(server.base() + "/forbidden"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "WebSocket error: WebSocket upgrade refused: HTTP 403 Forbidden");

  auto loop = WebSocketConnection::open(request_for(server.base() + "/loop"));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().display(),
            "WebSocket error: WebSocket upgrade refused: too many redirects (more than 3)");
  EXPECT_EQ(hops, 4);

  auto moved = WebSocketConnection::open(request_for(server.base() + "/moved"));
  ASSERT_TRUE(moved) << moved.error().display();
  (*moved)->set_read_timeout(5s);
  EXPECT_EQ((*moved)->read().data, "GET /final?x=1 HTTP/1.1");
}

TEST(WebSocketClient, ConnectionFailuresAreClearErrors) {
  int port;
  {
    RawServer server([](Peer&) {});
    port = server.port();
  }
  auto refused = WebSocketConnection::open(request_for("ws://127.0.0.1:" + std::to_string(port) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "WebSocket error: cannot connect to 127.0.0.1:" + std::to_string(port) + ": Connection refused");

  auto bad_header = request_for("ws://127.0.0.1:1/");
  bad_header.headers[1].second = "a=1\r\nX-Injected: 1";
  auto built = WebSocketConnection::open(bad_header);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(), "WebSocket error: Failed to build WS request: invalid value for header Cookie");

  auto bad_url = WebSocketConnection::open(request_for("ws://[::1/"));
  ASSERT_FALSE(bad_url);
  EXPECT_EQ(bad_url.error().display().rfind("WebSocket error: Failed to build WS request: ", 0), 0u);
}

TEST(WebSocketClient, PeerVanishingIsAnErrorNotAHang) {
  RawServer server([](Peer& p) { p.accept_upgrade(); });  // closes the socket right away
  auto conn = WebSocketConnection::open(request_for(server.base() + "/"));
  ASSERT_TRUE(conn) << conn.error().display();
  (*conn)->set_read_timeout(5s);
  auto r = (*conn)->read();
  EXPECT_EQ(r.status, WsReadStatus::Error);
  EXPECT_FALSE(r.data.empty());
  EXPECT_EQ((*conn)->read().status, WsReadStatus::Error);
}

}  // namespace
}  // namespace vellix_core::platform
