// The standard-input watch: poll() on standard input and on a wake-up descriptor for the
// watch's own end.
#include "sim/common/stdin_stop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace sim_common {

StdinStop::StdinStop(std::function<void()> on_end) : wake_fd_(::eventfd(0, EFD_CLOEXEC)) {
  thread_ = std::thread([this, wake = wake_fd_, on_end = std::move(on_end)] {
    char sink[4096];
    while (!stopping_) {
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake, POLLIN, 0}};
      const int ready = ::poll(fds, wake >= 0 ? 2 : 1, wake >= 0 ? -1 : 200);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (wake >= 0 && fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const ssize_t n = ::read(STDIN_FILENO, sink, sizeof sink);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      on_end();
      return;
    }
  });
}

StdinStop::~StdinStop() {
  stopping_ = true;
  if (wake_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
  }
  thread_.join();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

}  // namespace sim_common
