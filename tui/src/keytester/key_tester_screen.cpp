// poll, decode, record, draw.
#include "keytester/key_tester_screen.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/signal_pipe.hpp"

namespace vellix_tui {

namespace {

// As on the trading screen: how long an ESC waits for the rest of its sequence.
constexpr int kEscapeWaitMs = 25;

void draw(const KeyTester& tester, Renderer& renderer) {
  const TerminalSize size = terminal_size();
  Grid grid(size.columns, size.rows);
  tester.draw(grid);
  renderer.draw(grid);
}

}  // namespace

void run_key_tester(KeyTester& tester, Renderer& renderer) {
  SignalPipe signals{SIGTERM, SIGHUP, SIGINT, SIGWINCH, SIGQUIT};
  std::string pending;
  draw(tester, renderer);
  while (!tester.quit_requested()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, pending.empty() ? -1 : kEscapeWaitMs);
    if (ready < 0 && errno != EINTR) return;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0) return;
      if (got < 0 && errno != EINTR && errno != EAGAIN) return;
      if (got > 0) pending.append(buffer, static_cast<std::size_t>(got));
    }
    if (fds[1].revents & POLLIN) {
      for (const int number : signals.take()) {
        if (number != SIGWINCH) return;
        renderer.resize(terminal_size());
      }
    }
    if (!pending.empty()) {
      const auto paused = ready == 0 ? InputPaused::yes : InputPaused::no;
      const DecodedKeys decoded = decode_keys(pending, paused);
      tester.record(pending, decoded);
      pending.erase(0, decoded.consumed);
    }
    draw(tester, renderer);
  }
}

}  // namespace vellix_tui
