// The running simulator: binds 127.0.0.1, announces its address on standard output, serves
// until SIGINT/SIGTERM (or the end of standard input, when asked), then stops cleanly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

enum class StdinEof { ignore, stop };

struct ServerOptions {
  std::uint16_t port = 0;  // 0: any free port
  std::optional<std::filesystem::path> tls_dir;  // set: serve TLS with the certificates there
  bool untrusted_certificate = false;  // serve the self-signed certificate instead
  std::string log_path;                // empty: no request log
  StdinEof stdin_eof = StdinEof::ignore;
};

// Serves until told to stop; returns the process exit status.
int run_server(const ServerOptions& options, Scenario scenario);

}  // namespace dxtrade_sim
