// vellix-tui: the live trading screen.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/app.hpp"

int main(int argc, char** argv) {
  // A closed pipe must show up as a failed write, not kill the program with the terminal raw.
  std::signal(SIGPIPE, SIG_IGN);
  // The screen draws UTF-8 where the locale says so, plain ASCII otherwise.
  std::setlocale(LC_ALL, "");
  const int status = vellix_tui::run(argc, argv, VELLIX_VERSION);
  // Broker threads (a call that hangs, a stream) are detached, not joined: ending without
  // static destructors keeps them from running into torn-down globals (TLS and HTTP
  // libraries), as vellix-cli does after streaming.
  std::fflush(nullptr);
  std::_Exit(status);
}
