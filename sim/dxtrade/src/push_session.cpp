// Push-channel WebSocket connections with Atmosphere framing.
#include "sim/dxtrade/src/push_session.hpp"

#include <array>
#include <chrono>
#include <deque>
#include <memory>

#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/random.hpp"

namespace dxtrade_sim {
namespace {

// A text frame of `size` bytes (or the smallest possible): one length-prefixed envelope with a
// long filler body, well-formed apart from its size.
std::string oversized_frame(std::size_t size) {
  const std::size_t empty = envelope_text("PADDING", nullptr, "").size();
  // The frame is "<L>|<message>" with L the message length: find L with L + digits(L) + 1 == size.
  std::size_t message = size > 1 ? size - 1 : 0;
  for (int i = 0; i < 3; ++i) message = size - 1 - std::to_string(message).size();
  std::size_t filler = message > empty ? message - empty : 0;
  return frame_message(envelope_text("PADDING", nullptr, boost::json::value(std::string(filler, 'x'))));
}

template <class Stream>
class PushSession : public PushSink, public std::enable_shared_from_this<PushSession<Stream>> {
 public:
  PushSession(ServerContext& ctx, Stream&& stream, Request request, std::string session, std::uint64_t connection,
              AfterUpgrade after)
      : ctx_(ctx),
        ws_(std::move(stream)),
        request_(std::move(request)),
        session_(std::move(session)),
        connection_(connection),
        after_(after),
        script_timer_(ws_.get_executor()),
        heartbeat_timer_(ws_.get_executor()) {}

  void start() {
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(30), websocket::stream_base::none(), false});
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "dxtrade-sim"); }));
    // One message per frame, as the platform sends them.
    ws_.auto_fragment(false);
    ws_.read_message_max(1 << 20);
    ws_.control_callback([this](websocket::frame_type kind, std::string_view payload) {
      if (kind == websocket::frame_type::ping) ctx_.log.event("push-ping", connection_, {{"payload", payload}});
    });
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void push_text(std::string frame) override { enqueue(PushFrame::Kind::text, std::move(frame)); }

  void fault(FaultKind kind) override {
    switch (kind) {
      case FaultKind::close_push: return enqueue(PushFrame::Kind::close, {});
      case FaultKind::drop_push: return drop();
      case FaultKind::silence_push: return silence();
      default: return;
    }
  }

 private:
  const PushOptions& options() const { return ctx_.platform.scenario().push; }

  void on_accept(beast::error_code ec) {
    if (ec) {
      ctx_.log.event("push-upgrade-failed", connection_, {{"error", ec.message()}});
      return;
    }
    tracking_id_ = options().tracking_id.value_or(uuid_v4());
    number_ = ctx_.hub.add(session_, this->weak_from_this());
    ctx_.log.event("push-open", connection_,
                   {{"number", number_}, {"trackingId", tracking_id_}, {"account", ctx_.platform.current_account(session_)}});
    read_next();
    if (after_ == AfterUpgrade::close) return enqueue(PushFrame::Kind::close, {});

    if (options().tracking_frame) {
      enqueue(PushFrame::Kind::text, tracking_frame(tracking_id_, options().heartbeat_seconds, options().padding));
    }
    for (const auto& frame : options().frames) {
      if (!frame.connection || *frame.connection == number_) script_.push_back(&frame);
    }
    if (options().initial_delay.count() > 0) {
      script_timer_.expires_after(options().initial_delay);
      script_timer_.async_wait([self = this->shared_from_this()](beast::error_code e) {
        if (!e) self->send_initial_state();
      });
    } else {
      send_initial_state();
    }
    schedule_heartbeat();
  }

  void send_initial_state() {
    if (options().initial_state) {
      for (auto& frame : ctx_.platform.initial_frames(session_)) enqueue(PushFrame::Kind::text, std::move(frame));
    }
    next_scripted_frame();
  }

  void next_scripted_frame() {
    if (closing_ || script_index_ >= script_.size()) return;
    const PushFrame& frame = *script_[script_index_];
    script_timer_.expires_after(frame.delay);
    script_timer_.async_wait([self = this->shared_from_this(), &frame](beast::error_code e) {
      if (e) return;
      ++self->script_index_;
      switch (frame.kind) {
        case PushFrame::Kind::invalid_utf8: self->enqueue(PushFrame::Kind::text, "9|\"caf\xC3\x28\xA0\xA1\""); break;
        case PushFrame::Kind::oversized: self->enqueue(PushFrame::Kind::text, oversized_frame(frame.size)); break;
        default: self->enqueue(frame.kind, frame.text); break;
      }
      self->next_scripted_frame();
    });
  }

  void schedule_heartbeat() {
    if (options().heartbeat_seconds <= 0) return;
    heartbeat_timer_.expires_after(std::chrono::seconds(options().heartbeat_seconds));
    heartbeat_timer_.async_wait([self = this->shared_from_this()](beast::error_code e) {
      if (e || self->closing_) return;
      self->enqueue(PushFrame::Kind::text, frame_message(self->options().padding));
      self->schedule_heartbeat();
    });
  }

  void enqueue(PushFrame::Kind kind, std::string data) {
    if (closing_ || silent_) return;
    queue_.push_back({kind, std::move(data)});
    if (!writing_) write_next();
  }

  void write_next() {
    if (closing_ || queue_.empty()) {
      writing_ = false;
      return;
    }
    writing_ = true;
    Outgoing& next = queue_.front();
    auto self = this->shared_from_this();
    switch (next.kind) {
      case PushFrame::Kind::close:
        closing_ = closed_by_server_ = true;
        ws_.async_close(websocket::close_code::normal, [self](beast::error_code ec) {
          boost::json::object details{{"by", "server"}, {"how", "close"}};
          if (ec) details["error"] = ec.message();
          self->ctx_.log.event("push-close", self->connection_, std::move(details));
          self->writing_ = false;
          self->finish();
        });
        return;
      case PushFrame::Kind::drop:
        writing_ = false;
        return drop();
      case PushFrame::Kind::binary: ws_.binary(true); break;
      default: ws_.text(true); break;
    }
    // The frame stays at the front of the queue, alive, until its write has completed.
    ws_.async_write(net::buffer(next.data), [self](beast::error_code ec, std::size_t) {
      self->queue_.pop_front();
      self->writing_ = false;
      if (self->silent_) return self->queue_.clear();
      if (ec && !self->closing_) self->ctx_.log.event("push-write-failed", self->connection_, {{"error", ec.message()}});
      if (ec || self->closing_) return self->finish();
      self->write_next();
    });
  }

  // The TCP connection closed at once, whatever is queued or being written.
  void drop() {
    if (closing_) return;
    closing_ = closed_by_server_ = true;
    ctx_.log.event("push-close", connection_, {{"by", "server"}, {"how", "drop"}});
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    finish();
  }

  // Open but dead: nothing more is sent, not even the heartbeat, and the WebSocket read is
  // given up, since it is what answers the client's pings. Raw reads keep watching the socket
  // so that the client closing it still ends the connection.
  void silence() {
    if (closing_ || silent_) return;
    silent_ = true;
    ctx_.log.event("push-silent", connection_, {});
    script_timer_.cancel();
    heartbeat_timer_.cancel();
    if (!writing_) queue_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().cancel(ignored);
  }

  void drain() {
    beast::get_lowest_layer(ws_).socket().async_read_some(
        net::buffer(drain_buffer_), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
          if (!ec) return self->drain();
          self->ctx_.log.event("push-close", self->connection_, {{"by", "client"}, {"while", "silent"}});
          beast::error_code ignored;
          beast::get_lowest_layer(self->ws_).socket().close(ignored);
          self->closing_ = true;
          self->finish();
        });
  }

  void read_next() {
    ws_.async_read(read_buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (silent_ && !closing_) return drain();
    if (!ec) {
      // The client is receive-only; anything it sends is worth seeing in the log.
      ctx_.log.event("push-client-message", connection_, {{"text", beast::buffers_to_string(read_buffer_.data())}});
      read_buffer_.consume(read_buffer_.size());
      return read_next();
    }
    if (closed_by_server_) {
      // Logged where the server closed it.
    } else if (ec == websocket::error::closed) {
      ctx_.log.event("push-close", connection_,
                     {{"by", "client"},
                      {"code", static_cast<int>(ws_.reason().code)},
                      {"reason", std::string(ws_.reason().reason.data(), ws_.reason().reason.size())}});
    } else {
      ctx_.log.event("push-close", connection_, {{"by", "error"}, {"error", ec.message()}});
    }
    finish();
  }

  // Stops everything; a write still in flight keeps its frame until its handler runs.
  void finish() {
    closing_ = true;
    if (!writing_) queue_.clear();
    script_timer_.cancel();
    heartbeat_timer_.cancel();
  }

  struct Outgoing {
    PushFrame::Kind kind;
    std::string data;
  };

  ServerContext& ctx_;
  websocket::stream<Stream> ws_;
  Request request_;
  std::string session_;
  std::uint64_t connection_;
  AfterUpgrade after_;
  net::steady_timer script_timer_;
  net::steady_timer heartbeat_timer_;
  beast::flat_buffer read_buffer_;
  std::deque<Outgoing> queue_;
  std::vector<const PushFrame*> script_;
  std::size_t script_index_ = 0;
  std::string tracking_id_;
  int number_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_by_server_ = false;
  bool silent_ = false;
  std::array<char, 4096> drain_buffer_{};
};

}  // namespace

void run_push_session(ServerContext& ctx, PlainStream stream, Request request, std::string session,
                      std::uint64_t connection, AfterUpgrade after) {
  std::make_shared<PushSession<PlainStream>>(ctx, std::move(stream), std::move(request), std::move(session), connection,
                                             after)
      ->start();
}

void run_push_session(ServerContext& ctx, TlsStream stream, Request request, std::string session,
                      std::uint64_t connection, AfterUpgrade after) {
  std::make_shared<PushSession<TlsStream>>(ctx, std::move(stream), std::move(request), std::move(session), connection,
                                           after)
      ->start();
}

}  // namespace dxtrade_sim
