// dxtrade-sim: a local stand-in for a DXtrade web platform.
//   dxtrade-sim [--scenario FILE] [--port N] [--tls DIR [--untrusted-cert]] [--log PATH]
//               [--exit-on-stdin-eof]
//   dxtrade-sim gen-certs DIR
//   dxtrade-sim print-scenario
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "sim/dxtrade/src/certs.hpp"
#include "sim/dxtrade/src/scenario.hpp"
#include "sim/dxtrade/src/server.hpp"

namespace {

int run(int argc, char** argv) {
  using namespace dxtrade_sim;
  CLI::App app{"dxtrade-sim: a local DXtrade platform stand-in for tests and demos"};
  std::string scenario_path;
  ServerOptions options;
  std::string tls_dir;
  bool exit_on_eof = false;
  app.add_option("--scenario", scenario_path, "JSON scenario laid over the built-in one");
  app.add_option("--port", options.port, "Port on 127.0.0.1 (0: any free port)");
  app.add_option("--tls", tls_dir, "Serve HTTPS with the certificates in DIR (made there if missing)");
  app.add_flag("--untrusted-cert", options.untrusted_certificate,
               "With --tls: present the self-signed certificate that the CA did not sign");
  app.add_option("--log", options.log_path, "Write every received request as a JSON line to PATH");
  app.add_flag("--exit-on-stdin-eof", exit_on_eof, "Stop when standard input is closed");

  std::string cert_dir;
  auto* gen = app.add_subcommand("gen-certs", "Write ca.pem, cert.pem, key.pem and an untrusted pair into DIR");
  gen->add_option("dir", cert_dir, "Directory")->required();
  auto* print = app.add_subcommand("print-scenario", "Print the built-in scenario");
  app.require_subcommand(0, 1);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (gen->parsed()) {
    if (auto made = generate_certificates(cert_dir); !made) {
      fmt::print(stderr, "dxtrade-sim: {}\n", made.error());
      return 1;
    }
    return 0;
  }
  if (print->parsed()) {
    fmt::print("{}", default_scenario_text());
    return 0;
  }

  std::string overlay;
  if (!scenario_path.empty()) {
    std::ifstream in(scenario_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      fmt::print(stderr, "dxtrade-sim: cannot read the scenario {}\n", scenario_path);
      return 2;
    }
    overlay = text.str();
  }
  auto scenario = load_scenario(overlay);
  if (!scenario) {
    fmt::print(stderr, "dxtrade-sim: {}\n", scenario.error());
    return 2;
  }
  if (!tls_dir.empty()) options.tls_dir = tls_dir;
  options.stdin_eof = exit_on_eof ? StdinEof::stop : StdinEof::ignore;
  return run_server(options, std::move(*scenario));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dxtrade-sim: %s\n", e.what());
    return 1;
  }
}
