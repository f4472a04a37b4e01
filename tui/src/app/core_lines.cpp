// The screen's sink for the core's lines.
#include "app/core_lines.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace vellix_tui {

vellix_core::Result<std::unique_ptr<CoreLines>> CoreLines::open(
    const std::optional<std::string>& debug_log) {
  int fd = -1;
  if (debug_log) {
    fd = ::open(debug_log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      return vellix_core::Error::config(
          fmt::format("cannot open the debug log {}: {}", *debug_log, std::strerror(errno)),
          vellix_core::Error::Cause::io);
    }
  } else {
    fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  return std::unique_ptr<CoreLines>(new CoreLines(fd));
}

CoreLines::CoreLines(int fd) : fd_(fd), sink_{&CoreLines::write, this} {}

CoreLines::~CoreLines() {
  if (fd_ >= 0) ::close(fd_);
}

void CoreLines::write(void* context, std::string_view line) noexcept {
  auto* self = static_cast<CoreLines*>(context);
  if (self->fd_ < 0) return;
  char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {&newline, 1}};
  // O_APPEND keeps each line whole between threads; a failed write is dropped.
  [[maybe_unused]] const ssize_t written = ::writev(self->fd_, parts, 2);
}

}  // namespace vellix_tui
