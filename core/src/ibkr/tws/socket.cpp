/*
 * Wraps a TCP connection to TWS with deadlines on connecting, sending and reading. connect() tries
 * the resolved addresses in turn and hands back a Socket that owns the descriptor until its
 * destructor closes it. The descriptor is left in blocking mode: send_all() and a read without a
 * deadline rely on that, while the timed calls use poll() to bound their waits. Interrupted calls
 * are retried, with the time left worked out anew from the fixed deadline, so signals do not
 * extend it.
 */
#include "ibkr/tws/socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vellix_core::ibkr::tws {
namespace {

// Rounds up, so 0.4 ms left becomes 1 and poll() does not report a timeout early. A past deadline
// gives 0, which makes poll() check once without waiting, and the cap of 1 << 30 ms (about 12
// days) keeps the value within an int.
int remaining_ms(Socket::Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Socket::Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

// Connects one resolved address; 0 or the errno of the failure (ETIMEDOUT when the deadline
// passed first).
int connect_one(int fd, const addrinfo& ai, Socket::Clock::time_point deadline) {
  // Non-blocking mode lets connect() return at once with EINPROGRESS, so poll() can apply the
  // deadline. The saved flags are put back on success; on failure the caller closes the
  // descriptor.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, remaining_ms(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0) return errno;
    // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return err;
  }
  ::fcntl(fd, F_SETFL, flags);
  // Turns off Nagle's algorithm, so a small request is not held back to be merged with later ones.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}

}  // namespace

TwsResult<std::unique_ptr<Socket>> Socket::connect(const std::string& host, const std::string& port,
                                                   Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return TwsError{TwsError::Cause::unreachable,
                    fmt::format("connect to {}:{} failed: {}", host, port, ::gai_strerror(rc))};
  }
  int last_error = ECONNREFUSED;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    last_error = connect_one(fd, *ai, deadline);
    if (last_error == 0) {
      ::freeaddrinfo(found);
      return std::unique_ptr<Socket>(new Socket(fd));
    }
    ::close(fd);
    // The addresses share one deadline; once it has passed, the next one would get no time.
    if (last_error == ETIMEDOUT) break;
  }
  ::freeaddrinfo(found);
  // Only the last address tried decides the cause: if the first is refused and the second has no
  // route, the result is unreachable.
  const TwsError::Cause cause = last_error == ECONNREFUSED ? TwsError::Cause::refused
                                : last_error == ETIMEDOUT  ? TwsError::Cause::timed_out
                                                           : TwsError::Cause::unreachable;
  return TwsError{cause, fmt::format("connect to {}:{} failed: {}", host, port, std::strerror(last_error))};
}

Socket::~Socket() { ::close(fd_); }

namespace {

TwsError send_failure(int error) {
  if (error == EPIPE || error == ECONNRESET) {
    return TwsError{TwsError::Cause::reset, "connection reset by peer"};
  }
  return TwsError{TwsError::Cause::io, fmt::format("sending to TWS failed: {}", std::strerror(error))};
}

}  // namespace

TwsResult<void> Socket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE, which would
    // by default end the process. The call may take only part of the bytes, hence the loop.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return send_failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Socket::Sent Socket::send_until(std::string_view bytes, Clock::time_point deadline) {
  Sent result;
  while (!bytes.empty()) {
    // MSG_DONTWAIT makes this one call non-blocking and leaves the socket's mode alone, so a full
    // send buffer shows up as EAGAIN and the wait moves to poll().
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result.failure = send_failure(errno);
      return result;
    }
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno != EINTR) {
      result.failure = send_failure(errno);
      return result;
    }
    // Part of the bytes may already have gone out by now, so sending the same bytes again would
    // repeat that part.
    if (ready == 0) {
      result.timed_out = true;
      return result;
    }
  }
  return result;
}

// Returns after one successful recv(), which may bring fewer than n bytes, so callers must piece
// messages together. Without a deadline it blocks until data, the end of the stream or an error.
Socket::Read Socket::read_some(char* into, std::size_t n, std::optional<Clock::time_point> deadline) {
  Read result;
  for (;;) {
    if (deadline) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, remaining_ms(*deadline));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        result.timed_out = true;
        return result;
      }
    }
    const ssize_t got = ::recv(fd_, into, n, 0);
    if (got > 0) {
      result.bytes = static_cast<std::size_t>(got);
    } else if (got == 0) {
      result.closed = true;
    } else if (errno == EINTR) {
      continue;
    } else {
      result.error = errno;
    }
    return result;
  }
}

// Wakes a thread blocked in recv() without closing the descriptor, so its number cannot be reused
// while that thread still holds it.
void Socket::shutdown() noexcept { ::shutdown(fd_, SHUT_RDWR); }

}  // namespace vellix_core::ibkr::tws
