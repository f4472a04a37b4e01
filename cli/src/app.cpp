// Program entry: one straight line from arguments to exit status. Every failure becomes one
// line on standard error and status 1; usage errors are status 2.
#include "app.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "config.hpp"
#include "connect.hpp"
#include "display_url.hpp"
#include "probe_history.hpp"
#include "reports.hpp"

namespace vellix_cli {

namespace {

constexpr int kStdout = 1;
constexpr int kStderr = 2;

// A reader that stopped reading (`vellix-cli orders | head -1`) is not an error worth a
// message; any other failure to write the report is.
ExitStatus report_write_failure(const FdOutput& out, Output& err) {
  if (out.error() != EPIPE) {
    println(err, "Failed to write to standard output: {}",
            std::error_code(out.error(), std::generic_category()).message());
  }
  return ExitStatus::failure;
}

ExitStatus run_parsed(const Cli& cli, FdOutput& out, Output& err) {
  auto config = vellix_core::config::Config::load(cli.config);
  if (!config) {
    println(err, "Error loading config: {}", config.error().display());
    return ExitStatus::failure;
  }
  // Shown for every broker type, though only DXtrade connects to this URL.
  println(err, "Connecting to {}...", url_for_display(config->broker.base_url));
  auto session = vellix_core::connect(*config);
  if (!session) {
    println(err, "Connection failed: {}", session.error().display());
    return ExitStatus::failure;
  }
  ExitStatus status = run_command(cli.command, std::move(*session), out, err);
  if (!out.ok()) status = report_write_failure(out, err);
  if (cli.command == Command::probe_history) {
    // The stream's thread was let go, not joined: it ends at its next send. Ending the
    // process without static destructors keeps it from running into torn-down globals
    // (TLS and HTTP libraries) in the meantime. Everything written is unbuffered.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(status));
  }
  return status;
}

}  // namespace

ExitStatus run_command(Command command, vellix_core::broker::BrokerSession session, Output& out,
                       Output& err) {
  switch (command) {
    case Command::status: print_status(session.state, out); break;
    case Command::positions: print_positions(session.state, out); break;
    case Command::orders: print_orders(session.state, out); break;
    case Command::accounts: print_accounts(session.state, out); break;
    case Command::probe_history: return probe_history(std::move(session), out, err);
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

int run(int argc, const char* const* argv, std::string_view version) {
  FdOutput out(kStdout);
  FdOutput err(kStderr);
  try {
    auto parsed = parse_command_line(argc, argv, version, out, err);
    if (auto* status = std::get_if<ExitStatus>(&parsed)) {
      if (!out.ok()) return static_cast<int>(report_write_failure(out, err));
      return static_cast<int>(*status);
    }
    return static_cast<int>(run_parsed(std::get<Cli>(parsed), out, err));
  } catch (const std::exception& e) {
    // Nothing below is meant to throw; if a library still does, end with a message rather
    // than std::terminate.
    println(err, "Unexpected error: {}", e.what());
    return static_cast<int>(ExitStatus::failure);
  }
}

}  // namespace vellix_cli
