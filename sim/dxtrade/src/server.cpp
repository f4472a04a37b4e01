// Listener, TLS set-up, quote ticker, the platform's clock, signal and stdin handling.
#include "sim/dxtrade/src/server.hpp"

#include <cstdio>
#include <map>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "sim/common/stdin_stop.hpp"
#include "sim/dxtrade/src/certs.hpp"
#include "sim/dxtrade/src/http_session.hpp"
#include "sim/dxtrade/src/net.hpp"
#include "sim/dxtrade/src/server_context.hpp"

namespace dxtrade_sim {

void ServerContext::deliver(std::vector<PushOut> pushes) {
  // Timers due at the same moment may fire in any order, so pushes of equal delay share one
  // timer and keep the order the platform gave them.
  std::map<std::chrono::milliseconds, std::vector<PushOut>> by_delay;
  for (auto& push : pushes) by_delay[push.delay].push_back(std::move(push));
  for (auto& [delay, batch] : by_delay) {
    auto timer = std::make_shared<net::steady_timer>(executor, delay);
    timer->async_wait([this, timer, batch = std::move(batch)](beast::error_code ec) {
      if (ec) return;
      for (const auto& push : batch) hub.publish(push.session, push.frame);
    });
  }
}

namespace {

bool load_tls(ssl::context& tls, const std::filesystem::path& dir, bool untrusted) {
  if (!certificates_present(dir)) {
    if (auto made = generate_certificates(dir); !made) {
      fmt::print(stderr, "[sim] {}\n", made.error());
      return false;
    }
  }
  auto files = certificate_files(dir);
  beast::error_code ec;
  tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  tls.use_certificate_chain_file((untrusted ? files.untrusted_cert : files.cert).string(), ec);
  if (!ec) tls.use_private_key_file((untrusted ? files.untrusted_key : files.key).string(), ssl::context::pem, ec);
  if (ec) {
    fmt::print(stderr, "[sim] cannot load the certificate from {}: {}\n", dir.string(), ec.message());
    return false;
  }
  return true;
}

class Listener {
 public:
  Listener(ServerContext& ctx, tcp::acceptor& acceptor, ssl::context* tls) : ctx_(ctx), acceptor_(acceptor), tls_(tls) {}

  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;  // the acceptor was closed: shutting down
      if (!ec) {
        std::uint64_t id = ++ctx_.connections;
        beast::error_code ignored;
        auto peer = socket.remote_endpoint(ignored);
        std::string remote = fmt::format("{}:{}", peer.address().to_string(), peer.port());
        socket.set_option(tcp::no_delay(true), ignored);
        if (tls_ != nullptr) {
          run_http_session(ctx_, TlsStream(PlainStream(std::move(socket)), *tls_), id, std::move(remote));
        } else {
          run_http_session(ctx_, PlainStream(std::move(socket)), id, std::move(remote));
        }
      }
      accept();
    });
  }

 private:
  ServerContext& ctx_;
  tcp::acceptor& acceptor_;
  ssl::context* tls_;
};

// Keeps the push channel alive-looking: quotes for the subscribed symbols at a steady pace.
// It ticks with nobody connected too, so that resting stops and protections keep being worked.
class QuoteTicker {
 public:
  QuoteTicker(ServerContext& ctx, std::chrono::milliseconds interval) : ctx_(ctx), timer_(ctx.executor), interval_(interval) {}

  void start() {
    if (interval_.count() <= 0) return;
    timer_.expires_after(interval_);
    timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      const bool watched = ctx_.hub.open_connections() > 0;
      for (const auto& push : ctx_.platform.tick(watched)) ctx_.hub.publish(push.session, push.frame);
      start();
    });
  }

 private:
  ServerContext& ctx_;
  net::steady_timer timer_;
  std::chrono::milliseconds interval_;
};

// Runs the platform's clock: scripted faults and P&L points when they come due, and the
// metrics as the fills and quotes move them. Often enough that a fault lands within a tick
// of its time; the metrics keep their own bound.
class PlatformClock {
 public:
  explicit PlatformClock(ServerContext& ctx) : ctx_(ctx), timer_(ctx.executor) {}

  void start() {
    if (!ctx_.platform.timed()) return;
    timer_.expires_after(std::chrono::milliseconds(50));
    timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      Timed due = ctx_.platform.step();
      for (const auto& name : due.fired) ctx_.log.event("fault", 0, {{"fault", name}});
      ctx_.apply(due.faults);
      for (const auto& push : due.pushes) ctx_.hub.publish(push.session, push.frame);
      start();
    });
  }

 private:
  ServerContext& ctx_;
  net::steady_timer timer_;
};

}  // namespace

int run_server(const ServerOptions& options, Scenario scenario) {
  RequestLog log;
  if (!options.log_path.empty()) {
    auto opened = RequestLog::open(options.log_path);
    if (!opened) {
      fmt::print(stderr, "[sim] {}\n", opened.error());
      return 1;
    }
    log = std::move(*opened);
  }
  ssl::context tls(ssl::context::tls_server);
  if (options.tls_dir &&
      !load_tls(tls, *options.tls_dir, options.untrusted_certificate || scenario.untrusted_certificate)) {
    return 1;
  }
  RuleBook rules(scenario.rules);
  Platform platform(std::move(scenario), std::random_device{}());
  PushHub hub;

  // Declared after everything the connections refer to, so it is destroyed (with every
  // connection still pending in it) first.
  net::io_context io(1);
  ServerContext ctx{platform, rules, log, hub, {}, io.get_executor()};

  beast::error_code ec;
  tcp::acceptor acceptor(io);
  tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), options.port);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    fmt::print(stderr, "[sim] cannot listen on 127.0.0.1:{}: {}\n", options.port, ec.message());
    return 1;
  }
  std::uint16_t port = acceptor.local_endpoint().port();
  ctx.base_url = fmt::format("{}://127.0.0.1:{}", options.tls_dir ? "https" : "http", port);

  Listener listener(ctx, acceptor, options.tls_dir ? &tls : nullptr);
  listener.accept();
  QuoteTicker ticker(ctx, ctx.platform.scenario().push.quote_interval);
  ticker.start();
  PlatformClock clock(ctx);
  clock.start();

  auto stop = [&] {
    beast::error_code ignored;
    acceptor.close(ignored);
    io.stop();
  };
  net::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code e, int signal) {
    if (e) return;
    log.event("stop", 0, {{"signal", signal}});
    stop();
  });
  // A test harness that dies closes our standard input; with --exit-on-stdin-eof that must
  // end us too. Declared after the context it posts to, so its thread ends first.
  std::optional<sim_common::StdinStop> stdin_stop;
  if (options.stdin_eof == StdinEof::stop) {
    stdin_stop.emplace([&] {
      net::post(io, [&] {
        log.event("stop", 0, {{"stdin", "closed"}});
        stop();
      });
    });
  }

  // The first line of standard output is the machine-readable address.
  fmt::print("listening {}\n", ctx.base_url);
  std::fflush(stdout);
  log.event("listening", 0, {{"url", ctx.base_url}});

  io.run();
  return 0;
}

}  // namespace dxtrade_sim
