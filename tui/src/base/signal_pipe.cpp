// The self-pipe behind SignalPipe.
#include "base/signal_pipe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace vellix_tui {

namespace {

// Written only while a SignalPipe exists; a handler may only touch such a plain value.
volatile sig_atomic_t signal_write_fd = -1;

void on_signal(int number) {
  const int saved_errno = errno;
  const int fd = signal_write_fd;
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signals) : signals_(signals) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  signal_write_fd = write_fd_;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : signals_) ::sigaction(number, &action, nullptr);
}

SignalPipe::~SignalPipe() {
  for (int number : signals_) ::signal(number, SIG_DFL);
  signal_write_fd = -1;
  if (read_fd_ >= 0) ::close(read_fd_);
  if (write_fd_ >= 0) ::close(write_fd_);
}

std::vector<int> SignalPipe::take() {
  std::vector<int> out;
  unsigned char buffer[64];
  while (true) {
    const ssize_t got = ::read(read_fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) out.push_back(buffer[i]);
  }
  return out;
}

}  // namespace vellix_tui
