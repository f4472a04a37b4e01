// Writing to a file descriptor: partial writes and interrupted calls are retried.
#include "output.hpp"

#include <cerrno>

#include <unistd.h>

namespace vellix_cli {

bool FdOutput::write_all(std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vellix_cli
