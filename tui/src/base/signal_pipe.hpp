// Signals as readable bytes: the handler only writes the signal's number to a pipe that the
// terminal's thread polls, so quitting on SIGTERM or SIGHUP takes the same road as 'q' and
// the terminal is restored.
//
//   SignalPipe signals({SIGTERM, SIGHUP, SIGINT, SIGWINCH});
//   poll({signals.fd(), ...});
//   for (int s : signals.take()) ...
#pragma once

#include <initializer_list>
#include <vector>

namespace vellix_tui {

class SignalPipe {
 public:
  // One per process: the handler writes to the pipe of the last one made.
  explicit SignalPipe(std::initializer_list<int> signals);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  int fd() const { return read_fd_; }
  // The signals caught since the last call, in order.
  std::vector<int> take();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::vector<int> signals_;
};

}  // namespace vellix_tui
