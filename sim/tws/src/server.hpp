// The listening socket and one thread per client connection, with blocking sockets and
// poll(); stops on SIGTERM, SIGINT or, when asked, the end of standard input.
#pragma once

#include <string>

#include "sim/tws/src/scenario.hpp"

namespace tws_sim {

struct ServerOptions {
  int port = 4002;
  std::string log_path;
  bool exit_on_stdin_eof = false;
};

// Prints "listening 127.0.0.1:PORT" once ready and returns the exit status.
int run_server(const ServerOptions& options, const Scenario& scenario);

}  // namespace tws_sim
