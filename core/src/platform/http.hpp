// A blocking HTTP client on libcurl: one connection pool shared by every thread that holds
// the client, request headers on the wire exactly in the order given, no cookie engine.
//
//   auto client = HttpClient::create({.user_agent = "Mozilla/5.0 ..."});   // Result<HttpClient>
//   HttpOutcome out = client->send({HttpMethod::Post, url, headers, body});
//   if (!out.ok()) return out.error();          // Error::Http, "HTTP 404 from URL: body" or curl's text
//   use(out.response().body, out.response().set_cookies);
//
// What goes out: the request line, Host, User-Agent (when the client has one), the caller's
// headers in their order, then Content-Length when there is a body. curl's own defaults
// (Accept, Content-Type, Expect, Accept-Encoding) are suppressed unless the caller sends them.
// A header with an empty value is still sent ("Cookie:").
//
// Bodies come back decoded: when the caller sends Accept-Encoding, curl decodes every
// encoding it names that libcurl supports (gzip, deflate, br, zstd on Debian); a server that
// encodes without being asked is decoded as well.
//
// Redirects are followed here, not by curl, so that every hop's Set-Cookie values reach the
// caller and the method rules are the browser's: 303, and 301/302 after a POST, continue as a
// GET without body or Content-Type; 307/308 repeat the request as it was. A redirect to
// another origin (scheme, host or port) drops the Cookie header. Cookies set by a redirect
// are not sent on the next hop: the caller's cookie jar is the only cookie store.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace vellix_core::platform {

enum class HttpMethod { Get, Post, Put, Delete };

// Header name and value pairs, in wire order.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HttpHeaders headers;
  // Sent as it stands with a Content-Length. Without one, POST and PUT send an empty body
  // (Content-Length: 0) and GET and DELETE none.
  std::optional<std::string> body;
};

struct HttpResponse {
  long status = 0;
  // The status line's reason phrase ("Not Found"); empty over HTTP/2.
  std::string reason;
  // The address that gave this answer: the request's, or the last redirect target.
  std::string url;
  // This answer's header fields in arrival order, names as the server spelled them.
  HttpHeaders headers;
  // Every Set-Cookie value of every answer on the way here, redirects included, in order.
  std::vector<std::string> set_cookies;
  // The body, content-decoded.
  std::string body;

  // Every value of the named header (case-insensitive), in order.
  [[nodiscard]] std::vector<std::string> header_values(std::string_view name) const;
};

// What one request came to: an answer with whatever status, or no answer at all.
class [[nodiscard]] HttpOutcome {
 public:
  static HttpOutcome answered(HttpResponse response);
  // `cause` is what the failure was: unreachable, timed out, disconnected, ...
  static HttpOutcome no_answer(std::string url, std::string description,
                               Error::Cause cause = Error::Cause::io);

  // The server answered, whatever the status.
  bool answered() const noexcept { return response_.has_value(); }
  // The server answered with a status below 400.
  bool ok() const noexcept { return response_ && response_->status < 400; }

  // Only when answered().
  const HttpResponse& response() const&;
  HttpResponse&& response() &&;

  // The request's address (the last redirect target when there were redirects), with any
  // user name and password removed.
  const std::string& url() const noexcept { return url_; }

  // The client's own description of a failure: curl's text when there was no answer,
  // "HTTP status 404 Not Found for URL {url}" for an error status, the empty text when ok().
  // Never the body.
  std::string description() const;

  // The Error::Http a failure converts into: "HTTP {status} from {url}: {body}" for an
  // error status, description() otherwise; its cause is the status's, or the transport
  // failure's. Only when !ok().
  Error error() const;

  // The answer when ok(), else error().
  Result<HttpResponse> into_result() &&;

 private:
  HttpOutcome() = default;

  std::optional<HttpResponse> response_;
  std::string url_;
  std::string transport_description_;
  Error::Cause transport_cause_ = Error::Cause::io;
};

struct HttpClientOptions {
  // Sent as User-Agent with every request; none when empty.
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The longest wait for a whole exchange, connecting and redirects' hops each counted on
  // their own; zero waits without end. Past it the request fails with Cause::timed_out.
  std::chrono::milliseconds answer_timeout{0};
  // Redirects followed per request; one more is a failure.
  int max_redirects = 5;
  // A decoded body larger than this ends the request as a failure, so that a hostile or
  // broken server cannot exhaust memory with a compressed bomb.
  std::size_t max_body_bytes = std::size_t{64} * 1024 * 1024;
};

// Safe to share between threads: send() may run on several threads at once. No time-out on
// the answer unless the options set one; TCP keep-alive probes notice a peer that has vanished. Proxies, whether
// configured in the environment or not, are never used. TLS peers are verified against the
// system's certificate authorities, plus the file named by SSL_CERT_FILE (and the directory
// named by SSL_CERT_DIR) when set.
class HttpClient {
 public:
  [[nodiscard]] static Result<HttpClient> create(HttpClientOptions options);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Blocks until the exchange, redirects included, is over. A header name that is not an
  // HTTP token, or a value holding CR, LF or NUL, fails the request before anything is sent.
  HttpOutcome send(const HttpRequest& request) const;

  const HttpClientOptions& options() const noexcept;

 private:
  struct Impl;
  explicit HttpClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The address with any "user:password@" removed, for texts that people read.
[[nodiscard]] std::string redact_url_userinfo(std::string_view url);

}  // namespace vellix_core::platform
