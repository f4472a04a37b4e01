// WebSocket client on Boost.Beast. Every operation is asynchronous underneath and driven by a
// private io_context for a bounded time, which is what lets a read time out without losing
// its place in the stream. Opening runs in named phases: resolve, connect, TLS handshake
// (wss), upgrade; each fails with its own words.
#include "platform/websocket.hpp"

#include <openssl/ssl.h>

#include <optional>
#include <type_traits>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url.hpp>
#include <fmt/format.h>

#include "platform/websocket_reading.hpp"

namespace vellix_core::platform {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kCloseWait = std::chrono::seconds(2);

// `host` is what gets resolved and matched against the certificate, while `authority` goes into
// the Host header and the error messages.
struct Target {
  bool tls = false;
  std::string host;  // without brackets for IPv6
  std::string port;
  std::string authority;  // host[:port] as written in the address
  std::string path_and_query;
};

Result<Target> parse_target(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return Error::websocket(fmt::format("Failed to build WS request: {}", parsed.error().message()),
                                          Error::Cause::configuration);
  const auto& u = *parsed;
  Target t;
  std::string scheme(u.scheme());
  if (scheme == "wss" || scheme == "https") {
    t.tls = true;
  } else if (scheme != "ws" && scheme != "http") {
    return Error::websocket(fmt::format("Failed to build WS request: unsupported scheme '{}'", scheme),
                            Error::Cause::configuration);
  }
  if (!u.has_authority() || u.encoded_host().empty()) {
    return Error::websocket("Failed to build WS request: address has no host", Error::Cause::configuration);
  }
  t.host = u.host_type() == boost::urls::host_type::ipv6 ? u.host_ipv6_address().to_string()
                                                          : std::string(u.encoded_host());
  t.port = u.has_port() ? std::string(u.port()) : (t.tls ? "443" : "80");
  t.authority = std::string(u.encoded_host_and_port());
  t.path_and_query = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) {
    t.path_and_query += '?';
    t.path_and_query += u.encoded_query();
  }
  return t;
}

// A line break inside a name or value would end the header early and turn the rest into further
// header lines, so CR, LF and NUL are refused.
bool valid_header_text(std::string_view s) {
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Resolves a redirect's Location against the address that was redirected, mapping http(s) to
// ws(s) so that a Location written for browsers still names a WebSocket endpoint.
std::optional<std::string> redirect_target(const std::string& current, std::string_view location) {
  // A relative Location is legal and needs the current address as its base: "c" seen from path
  // /a/b leads to /a/c. The result is empty when either address does not parse or they cannot be
  // combined.
  auto base = boost::urls::parse_uri(current);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!base || !ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*base, *ref, out)) return std::nullopt;
  if (out.scheme() == "https") out.set_scheme("wss");
  if (out.scheme() == "http") out.set_scheme("ws");
  return std::string(out.buffer());
}

template <typename NextLayer>
class Connection final : public WebSocketConnection {
 public:
  static constexpr bool kTls = !std::is_same_v<NextLayer, beast::tcp_stream>;

  Connection(std::unique_ptr<net::io_context> ioc, std::unique_ptr<ssl::context> tls)
      : ioc_(std::move(ioc)), tls_(std::move(tls)), ws_(make_stream(*ioc_, tls_.get())) {}

  websocket::stream<NextLayer>& ws() { return ws_; }
  net::io_context& ioc() { return *ioc_; }

  void set_read_timeout(std::chrono::milliseconds timeout) override { read_timeout_ = timeout; }

  WsRead read() override {
    if (failed_) return {WsReadStatus::Error, "connection is closed"};
    if (!read_in_flight_) {
      read_in_flight_ = true;
      read_done_ = false;
      buffer_.clear();
      ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        read_ec_ = ec;
        read_done_ = true;
      });
    }
    run_until([this] { return read_done_; }, Clock::now() + read_timeout_);
    if (!read_done_) return {WsReadStatus::TimedOut, {}};
    read_in_flight_ = false;
    WsRead got = finished_read(read_ec_, buffer_, ws_.got_text());
    if (got.status == WsReadStatus::Close || got.status == WsReadStatus::Error) failed_ = true;
    return got;
  }

  void ping() override {
    if (failed_ || ping_in_flight_) return;
    ping_in_flight_ = true;
    ws_.async_ping({}, [this](beast::error_code) { ping_in_flight_ = false; });
  }

  std::uint64_t pongs() const override { return pongs_; }

  // Counts the pongs as the reads take them in; pings are still answered by the stream itself.
  void count_pongs() {
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) ++pongs_;
    });
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    // The close frame waits behind a ping still going out; let that finish first.
    run_until([this] { return !ping_in_flight_; }, Clock::now() + kCloseWait);
    if (ws_.is_open()) {
      // A member, not a local: a peer that never answers the close leaves the handler to run
      // in a later poll, after this call has returned.
      ws_.async_close(websocket::close_reason(websocket::close_code::none),
                      [this](beast::error_code) { close_done_ = true; });
      run_until([this] { return close_done_; }, Clock::now() + kCloseWait);
    }
    failed_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // Completes whatever handlers the cancellation released, so none outlives `this`.
    ioc_->restart();
    ioc_->poll();
  }

  // Drops the socket without a WebSocket closing handshake; callers who want one call close()
  // first. Closing the socket cancels a read still in flight, and the poll then runs its handler
  // while the members it writes to still exist.
  ~Connection() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    ioc_->restart();
    ioc_->poll();
  }

  // Runs the private io_context until `done()` or the deadline, whichever comes first.
  template <typename Done>
  void run_until(Done done, Clock::time_point deadline) {
    // An io_context that has run out of work stays stopped and would run nothing until restarted.
    ioc_->restart();
    while (!done()) {
      // Zero can mean that the deadline passed or that the context had no work left, and the clock
      // tells which. Only the deadline ends the loop; after running out of work the context is
      // restarted and tried again.
      if (ioc_->run_one_until(deadline) == 0) {
        if (Clock::now() >= deadline) break;
        ioc_->restart();
      }
    }
  }

 private:
  static websocket::stream<NextLayer> make_stream(net::io_context& ioc, ssl::context* tls) {
    // The choice has to be made at compile time, since a plain TCP stream has no constructor that
    // takes a TLS context.
    if constexpr (kTls) {
      return websocket::stream<NextLayer>(ioc, *tls);
    } else {
      (void)tls;
      return websocket::stream<NextLayer>(ioc);
    }
  }

  std::unique_ptr<net::io_context> ioc_;
  std::unique_ptr<ssl::context> tls_;  // outlives the stream that refers to it
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
  std::chrono::milliseconds read_timeout_{std::chrono::hours(24 * 365)};
  bool read_in_flight_ = false;
  bool read_done_ = false;
  beast::error_code read_ec_;
  bool failed_ = false;
  bool closed_ = false;
  bool ping_in_flight_ = false;
  bool close_done_ = false;
  std::uint64_t pongs_ = 0;
};

using PlainConnection = Connection<beast::tcp_stream>;
using TlsConnection = Connection<ssl::stream<beast::tcp_stream>>;

// What one upgrade attempt produced: an open connection, a redirect to follow, or an error.
struct Attempt {
  // Exactly one of the three is set on each return path, and open() tests them in the order error,
  // connection, redirect.
  std::unique_ptr<WebSocketConnection> connection;
  std::optional<std::string> redirect;
  std::optional<Error> error;
};

Attempt failed(Error error) { return {nullptr, std::nullopt, std::move(error)}; }

// Phase 1: the host's addresses.
template <typename Conn>
Result<tcp::resolver::results_type> resolve(Conn& conn, const Target& target, Clock::time_point deadline) {
  beast::error_code ec;
  tcp::resolver resolver(conn.ioc());
  tcp::resolver::results_type endpoints;
  bool resolved = false;
  resolver.async_resolve(target.host, target.port,
                         [&](beast::error_code e, tcp::resolver::results_type r) {
                           ec = e;
                           endpoints = std::move(r);
                           resolved = true;
                         });
  conn.run_until([&] { return resolved; }, deadline);
  if (!resolved) {
    resolver.cancel();
    conn.run_until([&] { return resolved; }, Clock::now() + std::chrono::seconds(1));
    return Error::websocket(fmt::format("cannot resolve {}: timed out", target.host), Error::Cause::unreachable);
  }
  if (ec) {
    return Error::websocket(fmt::format("cannot resolve {}: {}", target.host, ec.message()),
                            Error::Cause::unreachable);
  }
  return endpoints;
}

// Phase 2: a TCP connection to the first address that takes it.
template <typename Conn>
std::optional<Error> connect(Conn& conn, const Target& target, const tcp::resolver::results_type& endpoints,
                             Clock::time_point deadline) {
  auto& tcp_layer = beast::get_lowest_layer(conn.ws());
  beast::error_code ec;
  bool connected = false;
  tcp_layer.expires_at(deadline);
  tcp_layer.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) {
    ec = e;
    connected = true;
  });
  conn.run_until([&] { return connected; }, deadline + std::chrono::seconds(1));
  if (!connected || ec) {
    return Error::websocket(
        fmt::format("cannot connect to {}: {}", target.authority, connected ? ec.message() : "timed out"),
        connected ? Error::Cause::unreachable : Error::Cause::timed_out);
  }
  return std::nullopt;
}

// Phase 3 (wss only): TLS with SNI and the peer's certificate checked against the host.
std::optional<Error> tls_handshake(TlsConnection& conn, const Target& target, Clock::time_point deadline) {
  auto& tls_stream = conn.ws().next_layer();
  beast::error_code ec;
  beast::error_code parse_ec;
  boost::asio::ip::make_address(target.host, parse_ec);
  // SNI only for names; an address literal is not a valid server name.
  if (parse_ec && !SSL_set_tlsext_host_name(tls_stream.native_handle(), target.host.c_str())) {
    return Error::websocket("TLS setup failed: cannot set the server name");
  }
  tls_stream.set_verify_mode(ssl::verify_peer);
  tls_stream.set_verify_callback(ssl::host_name_verification(target.host));
  bool shaken = false;
  tls_stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
    ec = e;
    shaken = true;
  });
  conn.run_until([&] { return shaken; }, deadline + std::chrono::seconds(1));
  if (shaken && !ec) return std::nullopt;
  std::string why = shaken ? ec.message() : "timed out";
  if (shaken && ec.category() == boost::asio::error::get_ssl_category()) {
    long verify = SSL_get_verify_result(tls_stream.native_handle());
    if (verify != X509_V_OK) why = fmt::format("{} ({})", why, X509_verify_cert_error_string(verify));
  }
  return Error::websocket(fmt::format("TLS handshake with {} failed: {}", target.authority, why),
                          shaken ? Error::Cause::unreachable : Error::Cause::timed_out);
}

// Phase 4: the HTTP upgrade; a redirect answer is handed back to be followed.
template <typename Conn>
Attempt upgrade(std::unique_ptr<Conn> conn, const Target& target, const WsUpgradeRequest& request,
                Clock::time_point deadline) {
  auto& ws = conn->ws();
  // Our own header list replaces Beast's, in our order; only the key Beast generated (and will
  // check the server's answer against) is taken from it.
  auto headers = request.headers;
  for (auto& [name, value] : headers) {
    if (beast::iequals(name, "Host")) value = target.authority;
  }
  ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
    std::string key(req[http::field::sec_websocket_key]);
    req.clear();
    for (const auto& [name, value] : headers) {
      req.insert(name, beast::iequals(name, "Sec-WebSocket-Key") ? key : value);
    }
  }));
  websocket::stream_base::timeout opt{};
  opt.handshake_timeout = std::chrono::duration_cast<std::chrono::seconds>(deadline - Clock::now());
  opt.idle_timeout = websocket::stream_base::none();
  opt.keep_alive_pings = false;
  ws.set_option(opt);
  set_reading_options(ws);

  websocket::response_type res;
  bool done = false;
  beast::error_code ec;
  ws.async_handshake(res, target.authority, target.path_and_query,
                     [&](beast::error_code e) {
                       ec = e;
                       done = true;
                     });
  conn->run_until([&] { return done; }, deadline + std::chrono::seconds(1));
  if (!done) return failed(Error::websocket("WebSocket upgrade timed out", Error::Cause::timed_out));
  if (ec) {
    auto status = res.result_int();
    if (status >= 300 && status < 400) {
      auto location = res[http::field::location];
      if (!location.empty()) return {nullptr, std::string(location), std::nullopt};
    }
    if (ec == websocket::error::upgrade_declined || status != 0) {
      return failed(Error::websocket(
          fmt::format("WebSocket upgrade refused: HTTP {} {}", status, std::string(res.reason())),
          status == 0 ? Error::Cause::refused : cause_of_status(status)));
    }
    return failed(Error::websocket(fmt::format("WebSocket handshake failed: {}", ec.message()),
                                   Error::Cause::disconnected));
  }
  conn->count_pongs();
  return {std::move(conn), std::nullopt, std::nullopt};
}

template <typename Conn>
Attempt connect_and_upgrade(std::unique_ptr<Conn> conn, const Target& target,
                            const WsUpgradeRequest& request, Clock::time_point deadline) {
  auto endpoints = resolve(*conn, target, deadline);
  if (!endpoints) return failed(std::move(endpoints).error());
  if (auto failure = connect(*conn, target, *endpoints, deadline)) return failed(std::move(*failure));
  if constexpr (Conn::kTls) {
    if (auto failure = tls_handshake(*conn, target, deadline)) return failed(std::move(*failure));
  }
  // The upgrade keeps to the deadline by its own handshake time-out.
  beast::get_lowest_layer(conn->ws()).expires_never();
  return upgrade(std::move(conn), target, request, deadline);
}

Attempt attempt(const std::string& url, const WsUpgradeRequest& request) {
  auto target = parse_target(url);
  if (!target) return failed(target.error());
  const auto deadline = Clock::now() + request.connect_timeout;
  auto ioc = std::make_unique<net::io_context>(1);
  if (!target->tls) {
    return connect_and_upgrade(std::make_unique<PlainConnection>(std::move(ioc), nullptr), *target,
                               request, deadline);
  }
  std::unique_ptr<ssl::context> tls;
  try {
    tls = std::make_unique<ssl::context>(ssl::context::tls_client);
    // The system's CAs; OpenSSL also honours SSL_CERT_FILE / SSL_CERT_DIR here.
    tls->set_default_verify_paths();
  } catch (const std::exception& e) {
    return failed(Error::websocket(fmt::format("TLS setup failed: {}", e.what())));
  }
  return connect_and_upgrade(std::make_unique<TlsConnection>(std::move(ioc), std::move(tls)), *target,
                             request, deadline);
}

}  // namespace

WsRead finished_read(beast::error_code ec, beast::flat_buffer& buffer, bool got_text) {
  if (ec == websocket::error::closed) return {WsReadStatus::Close, {}};
  if (ec) return {WsReadStatus::Error, ec.message()};
  std::string data = beast::buffers_to_string(buffer.data());
  buffer.clear();
  return {got_text ? WsReadStatus::Text : WsReadStatus::Binary, std::move(data)};
}

Result<std::unique_ptr<WebSocketConnection>> WebSocketConnection::open(const WsUpgradeRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_text(name) || name.empty() || !valid_header_text(value)) {
      return Error::websocket(
          fmt::format("Failed to build WS request: invalid value for header {}", name),
          Error::Cause::invalid_input);
    }
  }
  std::string url = request.url;
  for (int redirects = 0;; ++redirects) {
    Attempt a = attempt(url, request);
    if (a.error) return std::move(*a.error);
    if (a.connection) return std::move(a.connection);
    if (redirects >= request.max_redirects) {
      return Error::websocket(
          fmt::format("WebSocket upgrade refused: too many redirects (more than {})", request.max_redirects),
          Error::Cause::malformed);
    }
    auto next = redirect_target(url, *a.redirect);
    if (!next) {
      return Error::websocket(fmt::format("WebSocket upgrade redirected to an invalid address: {}", *a.redirect),
                              Error::Cause::malformed);
    }
    url = std::move(*next);
  }
}

}  // namespace vellix_core::platform
