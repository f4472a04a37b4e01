// A connected TCP socket to TWS: connect with a deadline, whole sends, reads that may wait
// until a deadline, and a shutdown that wakes a reader blocked in another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ibkr/tws/tws_error.hpp"

namespace vellix_core::ibkr::tws {

class Socket {
 public:
  using Clock = std::chrono::steady_clock;

  // "connect to 127.0.0.1:4002 failed: Connection refused" keeps the system's words.
  static TwsResult<std::unique_ptr<Socket>> connect(const std::string& host, const std::string& port,
                                                    Clock::time_point deadline);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Writes every byte; callers keep concurrent sends apart.
  TwsResult<void> send_all(std::string_view bytes);

  struct Sent {
    bool timed_out = false;           // the peer took in too little before the deadline
    std::optional<TwsError> failure;  // the send failed
  };
  // As send_all, but gives up at `deadline`: a peer that stops reading fills the buffers
  // and would otherwise hold the sender for ever. Bytes already written stay written.
  Sent send_until(std::string_view bytes, Clock::time_point deadline);

  struct Read {
    std::size_t bytes = 0;  // > 0: data
    bool closed = false;    // the peer closed the connection
    bool timed_out = false;
    int error = 0;          // errno of a failed read
  };
  // Waits until `deadline` when given, otherwise as long as needed.
  Read read_some(char* into, std::size_t n, std::optional<Clock::time_point> deadline);

  // Ends the connection both ways; a read blocked in another thread returns at once.
  void shutdown() noexcept;

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vellix_core::ibkr::tws
