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

#include <algorithm>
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

// A send may take only part of the bytes, so the loop resumes at the first unsent one: if 4000 of
// 10000 go out, the next call starts at offset 4000 with 6000 left. MSG_NOSIGNAL turns a write to
// a gone client into an error return instead of a SIGPIPE that would end the whole process.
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

// stop_fd ends every connection at shutdown, drop_fd this one when the scenario drops it.
void serve_connection(int fd, int conn, int stop_fd, int drop_fd, const Scenario& scenario, Book& book,
                      WireLog& log) {
  bool broken = false;
  // What one request or one turn of the clock makes goes out in one write, so a client that
  // closes once it has read the part it waited for does not cut the rest off mid-answer.
  std::string pending;
  Session session(conn, scenario, book, log, [&](const std::string& framed) { pending += framed; });
  const auto flush = [&] {
    if (!broken && !pending.empty() && !write_all(fd, pending)) broken = true;
    pending.clear();
  };
  std::string reason = "closed by the client";
  char buffer[65536];
  while (true) {
    int timeout_ms = -1;
    if (auto next = session.tick(Session::Clock::now())) {
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Session::Clock::now());
      timeout_ms = static_cast<int>(std::max<long long>(0, wait.count()));
    }
    flush();
    pollfd fds[3] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}, {drop_fd, POLLIN, 0}};
    const int ready = ::poll(fds, 3, timeout_ms);
    if (ready < 0 && errno != EINTR) break;
    if (fds[1].revents) {
      reason = "closed on shutdown";
      break;
    }
    if (fds[2].revents) {
      reason = "dropped by the stand-in";
      break;
    }
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    const long long received_us = realtime_us();
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    session.receive(std::string_view(buffer, static_cast<std::size_t>(n)), received_us);
    flush();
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
  int drop_fd = -1;
};

void signal_fd_once(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(fd, &one, sizeof one);
}

// A listening socket on 127.0.0.1:port, or -1.
int listen_on(int port, int& bound_port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    const int saved = errno;
    ::close(listener);
    errno = saved;
    return -1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  bound_port = ntohs(address.sin_port);
  return listener;
}

int millis_until(std::optional<std::chrono::steady_clock::time_point> at) {
  if (!at) return -1;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*at - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 60'000));
}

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

  int port = 0;
  int listener = listen_on(options.port, port);
  if (listener < 0 || signal_fd < 0 || stop_fd < 0 || stdin_end_fd < 0) {
    fmt::print(stderr, "tws-sim: cannot listen on 127.0.0.1:{}: {}\n", options.port, std::strerror(errno));
    return 1;
  }
  std::printf("listening 127.0.0.1:%d\n", port);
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
  // The scenario's faults on the sockets, and the orders worked while nobody is connected,
  // keep the stand-in's clock, the book's.
  std::size_t faults_done = 0;
  std::optional<Book::Clock::time_point> down_until;
  const auto drop_all = [&] {
    for (auto& c : connections) {
      if (!c.done->load()) signal_fd_once(c.drop_fd);
    }
  };
  while (true) {
    const auto now = Book::Clock::now();
    book.advance(now);
    while (faults_done < scenario.faults.size() && book.start() + scenario.faults[faults_done].after <= now) {
      const Fault& fault = scenario.faults[faults_done++];
      if (fault.kind == Fault::Kind::drop) {
        log.write(event_line(0, "fault: dropping every connection"));
        drop_all();
      } else if (fault.kind == Fault::Kind::restart) {
        log.write(event_line(0, fmt::format("fault: restart, refusing connections for {} ms", fault.down.count())));
        // The listener goes first, so a client that sees its socket close finds no TWS there.
        if (listener >= 0) ::close(listener);
        listener = -1;
        drop_all();
        down_until = now + fault.down;
      }
    }
    if (down_until && now >= *down_until) {
      int again = 0;
      listener = listen_on(port, again);
      if (listener >= 0) {
        down_until.reset();
        log.write(event_line(0, "fault: restart over, accepting connections"));
      } else {
        down_until = now + std::chrono::milliseconds(100);  // the port is not free yet: try again soon
      }
    }
    std::optional<Book::Clock::time_point> wake = book.next_step();
    const auto sooner = [&](std::optional<Book::Clock::time_point> t) {
      if (t) wake = wake ? std::min(*wake, *t) : t;
    };
    sooner(down_until);
    if (faults_done < scenario.faults.size()) sooner(book.start() + scenario.faults[faults_done].after);
    pollfd fds[3] = {{listener, POLLIN, 0}, {signal_fd, POLLIN, 0}, {stdin_end_fd, POLLIN, 0}};
    if (::poll(fds, 3, millis_until(wake)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents || fds[2].revents) break;
    if (listener >= 0 && (fds[0].revents & POLLIN)) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      const int conn = next_conn++;
      log.write(event_line(conn, "accepted"));
      // Ended connections are joined as new ones come, so a long benchmark does not pile up threads.
      std::erase_if(connections, [](Connection& c) {
        if (!c.done->load()) return false;
        c.thread.join();
        ::close(c.drop_fd);
        return true;
      });
      auto done = std::make_shared<std::atomic<bool>>(false);
      const int drop_fd = ::eventfd(0, EFD_CLOEXEC);
      connections.push_back({std::thread([=, &scenario, &book, &log] {
                               serve_connection(fd, conn, stop_fd, drop_fd, scenario, book, log);
                               done->store(true);
                             }),
                             done, drop_fd});
    }
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = ::write(stop_fd, &one, sizeof one);
  for (auto& c : connections) {
    c.thread.join();
    ::close(c.drop_fd);
  }
  stdin_stop.reset();
  if (listener >= 0) ::close(listener);
  ::close(stdin_end_fd);
  return 0;
}

}  // namespace tws_sim
