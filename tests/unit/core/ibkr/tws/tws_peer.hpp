// A scripted TWS on 127.0.0.1 for tests: it speaks the server side of the handshake and
// hands every request after it (as its fields) to the test's script, which answers with
// whole messages, raw bytes or a close. Its framing comes from the test corpus, written
// independently of the client's, so both sides cannot share a mistake.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../bench/tws_corpus.hpp"

namespace vellix_test {

using Fields = std::vector<std::string>;

class TwsPeer;

struct TwsPeerOptions {
  int server_version = 176;
  // False: close right after reading the version offer.
  bool answer_version = true;
  // What follows START_API; when unset, what TWS sends (accounts, next id, a farm notice)
  // unless `silent_start`.
  std::function<void(TwsPeer&)> on_start;
  bool silent_start = false;
  // SO_RCVBUF of the accepted connection when not 0: small, so that a peer that stops
  // reading pushes back on the client soon.
  int receive_buffer = 0;
};

class TwsPeer {
 public:
  using Options = TwsPeerOptions;
  // Called for each request after START_API.
  using Script = std::function<void(TwsPeer&, const Fields&)>;

  explicit TwsPeer(Script script = nullptr, Options options = Options())
      : script_(std::move(script)), options_(std::move(options)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (options_.receive_buffer > 0) {  // an accepted socket takes it from the listening one
      ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &options_.receive_buffer,
                   sizeof options_.receive_buffer);
    }
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
      throw std::runtime_error("tws peer: cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  TwsPeer(const TwsPeer&) = delete;
  TwsPeer& operator=(const TwsPeer&) = delete;
  ~TwsPeer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    close();
    thread_.join();
    ::close(listen_fd_);
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  void send(const Fields& fields) { send_raw(tws_corpus::frame(fields)); }
  void send_raw(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  // Aborts the connection with a TCP reset. Only from the script or on_start (the serving
  // thread), which then stops reading.
  void reset() {
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
    const linger abort{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    fd_ = -1;
  }
  // Every request received after START_API, in order.
  std::vector<Fields> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until a request with this message id has arrived; false after two seconds.
  bool wait_for(const std::string& id) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(2), [&] {
      for (const auto& r : requests_) {
        if (!r.empty() && r[0] == id) return true;
      }
      return false;
    });
  }
  Fields start_api() const {
    std::lock_guard lock(mutex_);
    return start_api_;
  }
  std::string version_offer() const {
    std::lock_guard lock(mutex_);
    return offer_;
  }

 private:
  bool read_exact(int fd, char* into, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(fd, into, n, 0);
      if (got <= 0) return false;
      into += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  bool read_payload(int fd, std::string& payload) {
    unsigned char head[4];
    if (!read_exact(fd, reinterpret_cast<char*>(head), 4)) return false;
    const std::uint32_t n = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) |
                            (std::uint32_t{head[2]} << 8) | head[3];
    payload.assign(n, '\0');
    return read_exact(fd, payload.data(), n);
  }
  static Fields split(const std::string& payload) {
    Fields fields;
    std::string current;
    for (char c : payload) {
      if (c == '\0') {
        fields.push_back(current);
        current.clear();
      } else {
        current.push_back(c);
      }
    }
    return fields;
  }

  void serve() {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    {
      std::lock_guard lock(mutex_);
      fd_ = fd;
    }
    char api[4];
    std::string payload;
    if (read_exact(fd, api, 4) && read_payload(fd, payload)) {
      {
        std::lock_guard lock(mutex_);
        offer_ = payload;
      }
      if (options_.answer_version) {
        send({std::to_string(options_.server_version), "20240315 09:30:00 EST"});
        if (read_payload(fd, payload)) {
          {
            std::lock_guard lock(mutex_);
            start_api_ = split(payload);
          }
          if (options_.on_start) {
            options_.on_start(*this);
          } else if (!options_.silent_start) {
            send({"15", "1", "DU111,DU222,"});
            send({"9", "1", "100"});
            send({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""});
          }
          while (read_payload(fd, payload)) {
            const Fields request = split(payload);
            {
              std::lock_guard lock(mutex_);
              requests_.push_back(request);
            }
            arrived_.notify_all();
            if (script_) script_(*this, request);
          }
        }
      }
    }
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  Script script_;
  Options options_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  int fd_ = -1;
  std::string offer_;
  Fields start_api_;
  std::vector<Fields> requests_;
  std::thread thread_;
};

}  // namespace vellix_test
