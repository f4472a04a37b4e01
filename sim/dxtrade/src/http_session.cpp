// HTTP/1.1 connections: request reading with the raw header block, rules, platform answers.
#include "sim/dxtrade/src/http_session.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>

#include "sim/dxtrade/src/gzip.hpp"
#include "sim/dxtrade/src/push_session.hpp"

namespace dxtrade_sim {
namespace {

constexpr auto idle_timeout = std::chrono::seconds(120);
constexpr auto handshake_timeout = std::chrono::seconds(30);
constexpr std::size_t header_limit = 64 * 1024;
constexpr std::uint64_t body_limit = 8 * 1024 * 1024;

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
  static constexpr bool tls = std::is_same_v<Stream, TlsStream>;

 public:
  HttpSession(ServerContext& ctx, Stream&& stream, std::uint64_t connection, std::string remote)
      : ctx_(ctx),
        stream_(std::move(stream)),
        timer_(stream_.get_executor()),
        buffer_(header_limit + body_limit),
        connection_(connection),
        remote_(std::move(remote)) {}

  void start() {
    if constexpr (tls) {
      beast::get_lowest_layer(stream_).expires_after(handshake_timeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
    } else {
      read_request();
    }
  }

 private:
  void on_handshake(beast::error_code ec) {
    if (ec) {
      // An untrusting client ends up here: its alert is the interesting part.
      ctx_.log.event("tls-handshake-failed", connection_, {{"error", ec.message()}});
      return;
    }
    read_request();
  }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(body_limit);
    beast::get_lowest_layer(stream_).expires_after(idle_timeout);
    // The header block is read up to its blank line first, so that it can be logged exactly as
    // it came; the parser then takes it, and whatever followed it, from `buffer_`. Asio's
    // read_until copies a dynamic buffer handle, hence the string with its own handle here.
    input_ = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    net::async_read_until(stream_, net::dynamic_buffer(input_, header_limit + body_limit), "\r\n\r\n",
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->on_header(ec, n);
                          });
  }

  void on_header(beast::error_code ec, std::size_t n) {
    if (ec) {
      if (ec != net::error::eof && ec != ssl::error::stream_truncated && ec != beast::error::timeout &&
          ec != net::error::connection_reset) {
        ctx_.log.event("read-failed", connection_, {{"error", ec.message()}});
      }
      return close();
    }
    received_us_ = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    raw_header_.assign(input_, 0, n);
    buffer_.commit(net::buffer_copy(buffer_.prepare(input_.size()), net::buffer(input_)));
    input_.clear();
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code e, std::size_t) { self->on_read(e); });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      keep_alive_ = false;
      return write_answer(error_answer(413, "PAYLOAD_TOO_LARGE", "Request body too large"));
    }
    if (ec) {
      ctx_.log.event("read-failed", connection_, {{"error", ec.message()}});
      return close();
    }
    Request& req = parser_->get();
    keep_alive_ = req.keep_alive();
    ReceivedRequest received;
    received.connection = connection_;
    received.tls = tls;
    received.remote = remote_;
    received.method = std::string(req.method_string());
    received.target = std::string(req.target());
    received.version = req.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    received.headers = parse_header_block(raw_header_);
    received.raw_header = std::move(raw_header_);
    received.body = req.body();
    received.received_us = received_us_;
    ctx_.log.request(received);

    call_ = make_call(received.method, received.target, std::move(received.headers), std::move(received.body));
    call_.tls = tls;
    rule_ = ctx_.rules.match(call_.method, call_.path);
    if (rule_ != nullptr && rule_->delay.count() > 0) {
      beast::get_lowest_layer(stream_).expires_never();
      timer_.expires_after(rule_->delay);
      timer_.async_wait([self = this->shared_from_this()](beast::error_code e) {
        if (!e) self->dispatch();
      });
      return;
    }
    dispatch();
  }

  void dispatch() {
    if (rule_ != nullptr && rule_->close_connection) {
      ctx_.log.event("dropped", connection_, {{"target", call_.target}});
      beast::error_code ignored;
      beast::get_lowest_layer(stream_).socket().close(ignored);
      return;
    }
    if (rule_ != nullptr && rule_->status) {
      HttpAnswer scripted;
      scripted.status = *rule_->status;
      scripted.content_type = rule_->content_type;
      scripted.body = rule_->body;
      for (const auto& [name, value] : rule_->headers) {
        scripted.headers.emplace_back(name, fill_placeholders(value, ctx_.base_url, call_.target));
      }
      scripted.set_cookies = rule_->set_cookies;
      return write_answer(std::move(scripted));
    }
    if (websocket::is_upgrade(parser_->get())) return upgrade();

    const CancelMode cancel = rule_ == nullptr          ? CancelMode::cancel
                              : rule_->fill_on_cancel ? CancelMode::fill_instead
                              : rule_->swallow_cancel ? CancelMode::swallow
                                                      : CancelMode::cancel;
    const std::optional<std::string> requester = ctx_.platform.session_of(call_);
    Handled handled = ctx_.platform.handle(call_, cancel);
    if (rule_ != nullptr) {
      for (const auto& c : rule_->set_cookies) handled.answer.set_cookies.push_back(c);
      // The fault comes before the pushes, so that the requester's connections never carry them.
      if (rule_->fault && requester) {
        ctx_.log.event("rule-fault", connection_, {{"target", call_.target}});
        ctx_.apply(ctx_.platform.fault_session(*rule_->fault, *requester));
      }
    }
    ctx_.deliver(std::move(handled.pushes));
    write_answer(std::move(handled.answer));
  }

  void upgrade() {
    if (call_.path != "/client/connector") return write_answer(error_answer(404, "NOT_FOUND", "No WebSocket here"));
    AfterUpgrade after = AfterUpgrade::serve;
    switch (ctx_.platform.scenario().push.upgrade) {
      case UpgradeBehaviour::accept: break;
      case UpgradeBehaviour::refuse:
        return write_answer(error_answer(403, "FORBIDDEN", "Push connection refused"));
      case UpgradeBehaviour::redirect_loop:
        return write_answer(redirect(ctx_.base_url + call_.target));
      case UpgradeBehaviour::redirect_once:
        if (!call_.query_param("redirected")) {
          return write_answer(redirect(ctx_.base_url + call_.target + (call_.target.find('?') == std::string::npos ? "?" : "&") +
                                       "redirected=1"));
        }
        break;
      case UpgradeBehaviour::close_after_upgrade: after = AfterUpgrade::close; break;
    }
    auto session = ctx_.platform.session_of(call_);
    if (!session) return write_answer(error_answer(403, "SESSION_EXPIRED", "Not logged in or session expired"));
    beast::get_lowest_layer(stream_).expires_never();  // the WebSocket keeps its own time-outs
    run_push_session(ctx_, std::move(stream_), parser_->release(), *session, connection_, after);
  }

  static HttpAnswer redirect(std::string location) {
    HttpAnswer a;
    a.status = 302;
    a.headers.emplace_back("Location", std::move(location));
    return a;
  }

  void write_answer(HttpAnswer answer) {
    res_ = {};
    res_.version(11);
    res_.result(static_cast<unsigned>(answer.status));
    res_.set(http::field::server, "dxtrade-sim");
    if (!answer.content_type.empty()) res_.set(http::field::content_type, answer.content_type);
    for (const auto& c : answer.set_cookies) res_.insert(http::field::set_cookie, c);
    for (const auto& [name, value] : answer.headers) res_.insert(name, value);
    auto accepted = call_.header("Accept-Encoding");
    if (ctx_.platform.scenario().gzip && !answer.body.empty() && accepted && accepted->find("gzip") != std::string::npos) {
      if (auto packed = gzip_compress(answer.body)) {
        answer.body = std::move(*packed);
        res_.set(http::field::content_encoding, "gzip");
      }
    }
    res_.body() = std::move(answer.body);
    res_.keep_alive(keep_alive_);
    res_.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(idle_timeout);
    http::async_write(stream_, res_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!self->keep_alive_) return self->close();
      self->read_request();
    });
  }

  void close() {
    beast::error_code ignored;
    if constexpr (tls) {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::error_code e;
        beast::get_lowest_layer(self->stream_).socket().close(e);
      });
    } else {
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  ServerContext& ctx_;
  Stream stream_;
  net::steady_timer timer_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string input_;
  std::string raw_header_;
  std::int64_t received_us_ = 0;  // when raw_header_ was complete
  HttpCall call_;
  const RouteRule* rule_ = nullptr;
  bool keep_alive_ = true;
  http::response<http::string_body> res_;
  std::uint64_t connection_;
  std::string remote_;
};

}  // namespace

void run_http_session(ServerContext& ctx, PlainStream stream, std::uint64_t connection, std::string remote) {
  std::make_shared<HttpSession<PlainStream>>(ctx, std::move(stream), connection, std::move(remote))->start();
}

void run_http_session(ServerContext& ctx, TlsStream stream, std::uint64_t connection, std::string remote) {
  std::make_shared<HttpSession<TlsStream>>(ctx, std::move(stream), connection, std::move(remote))->start();
}

}  // namespace dxtrade_sim
