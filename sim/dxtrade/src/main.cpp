// dxtrade-sim: a local stand-in for a DXtrade web platform.
//   dxtrade-sim [--scenario FILE] [--port N] [--tls DIR [--untrusted-cert]] [--log PATH]
//               [--exit-on-stdin-eof]
//   dxtrade-sim gen-certs DIR
//   dxtrade-sim print-scenario
#include "sim/common/command_line.hpp"
#include "sim/dxtrade/src/certs.hpp"
#include "sim/dxtrade/src/scenario.hpp"
#include "sim/dxtrade/src/server.hpp"

namespace {

int run(int argc, char** argv) {
  using namespace dxtrade_sim;
  sim_common::CommandLine cli("dxtrade-sim", "dxtrade-sim: a local DXtrade platform stand-in for tests and demos",
                              default_scenario_text());
  CLI::App& app = cli.app();
  ServerOptions options;
  std::string tls_dir;
  app.add_option("--port", options.port, "Port on 127.0.0.1 (0: any free port)");
  app.add_option("--tls", tls_dir, "Serve HTTPS with the certificates in DIR (made there if missing)");
  app.add_flag("--untrusted-cert", options.untrusted_certificate,
               "With --tls: present the self-signed certificate that the CA did not sign");
  app.add_option("--log", options.log_path, "Write every received request as a JSON line to PATH");
  std::string cert_dir;
  auto* gen = app.add_subcommand("gen-certs", "Write ca.pem, cert.pem, key.pem and an untrusted pair into DIR");
  gen->add_option("dir", cert_dir, "Directory")->required();
  if (auto done = cli.parse(argc, argv)) return *done;

  if (gen->parsed()) {
    if (auto made = generate_certificates(cert_dir); !made) {
      cli.complain(made.error());
      return 1;
    }
    return 0;
  }
  auto scenario = cli.load(load_scenario);
  if (!scenario) return sim_common::CommandLine::bad_scenario;
  if (!tls_dir.empty()) options.tls_dir = tls_dir;
  options.stdin_eof = cli.exit_on_stdin_eof() ? StdinEof::stop : StdinEof::ignore;
  return run_server(options, std::move(*scenario));
}

}  // namespace

int main(int argc, char** argv) {
  return sim_common::guarded_main("dxtrade-sim", [&] { return run(argc, argv); });
}
