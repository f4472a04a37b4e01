// Sockets and threads of tws-sim.
#include "sim/tws/src/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "sim/common/stdin_stop.hpp"
#include "sim/tws/src/book.hpp"
#include "sim/tws/src/session.hpp"
#include "sim/tws/src/wire_log.hpp"

namespace tws_sim {
namespace {

// The wall clock (CLOCK_REALTIME) in microseconds, comparable with another process's clock.
long long realtime_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void serve_connection(int fd, int conn, int stop_fd, const Scenario& scenario, Book& book, WireLog& log) {
  bool broken = false;
  Session session(conn, scenario, book, log, [&](const std::string& framed) {
    if (!broken && !write_all(fd, framed)) broken = true;
  });
  std::string reason = "closed by the client";
  char buffer[65536];
  while (true) {
    int timeout_ms = -1;
    if (auto next = session.tick(Session::Clock::now())) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Session::Clock::now());
      timeout_ms = static_cast<int>(std::max<long long>(0, wait.count()));
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents) {
      reason = "closed on shutdown";
      break;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    const long long received_us = realtime_us();
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    session.receive(std::string_view(buffer, static_cast<std::size_t>(n)), received_us);
    if (broken) {
      reason = "write failed";
      break;
    }
    if (session.closing()) {
      reason = "closed by the stand-in";
      break;
    }
  }
  log.write(event_line(conn, reason));
  // Closing with unread bytes makes the kernel reset the connection, which can destroy the
  // last answer (error 326) before the client reads it: end our side first, then drain what
  // the client still sends for a moment.
  ::shutdown(fd, SHUT_WR);
  const auto drain_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < drain_end) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, 50) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (fds[0].revents && ::recv(fd, buffer, sizeof buffer, 0) <= 0) break;
  }
  ::close(fd);
}

struct Connection {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

}  // namespace

int run_server(const ServerOptions& options, const Scenario& scenario) {
  WireLog log;
  if (!options.log_path.empty() && !log.open(options.log_path)) {
    fmt::print(stderr, "tws-sim: cannot open the log {}: {}\n", options.log_path, std::strerror(errno));
    return 1;
  }

  // Signals arrive through a descriptor, so every thread created below inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC);
  const int stdin_end_fd = ::eventfd(0, EFD_CLOEXEC);

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(options.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener < 0 || signal_fd < 0 || stop_fd < 0 || stdin_end_fd < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    fmt::print(stderr, "tws-sim: cannot listen on 127.0.0.1:{}: {}\n", options.port, std::strerror(errno));
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("listening 127.0.0.1:%d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  Book book(scenario);
  std::vector<Connection> connections;
  int next_conn = 1;
  // The watch starts after the signal mask is set, so its thread leaves signals to signal_fd.
  std::optional<sim_common::StdinStop> stdin_stop;
  if (options.exit_on_stdin_eof) {
    stdin_stop.emplace([stdin_end_fd] {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t w = ::write(stdin_end_fd, &one, sizeof one);
    });
  }
  while (true) {
    pollfd fds[3] = {{listener, POLLIN, 0}, {signal_fd, POLLIN, 0}, {stdin_end_fd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents || fds[2].revents) break;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      const int conn = next_conn++;
      log.write(event_line(conn, "accepted"));
      // Ended connections are joined as new ones come, so a long benchmark does not pile up threads.
      std::erase_if(connections, [](Connection& c) {
        if (!c.done->load()) return false;
        c.thread.join();
        return true;
      });
      auto done = std::make_shared<std::atomic<bool>>(false);
      connections.push_back({std::thread([=, &scenario, &book, &log] {
                               serve_connection(fd, conn, stop_fd, scenario, book, log);
                               done->store(true);
                             }),
                             done});
    }
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(stop_fd, &one, sizeof one);
  for (auto& c : connections) c.thread.join();
  stdin_stop.reset();
  ::close(listener);
  ::close(stdin_end_fd);
  return 0;
}

}  // namespace tws_sim
