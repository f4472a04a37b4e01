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

#include "broker/account_guard.hpp"
#include "close_command.hpp"
#include "completions.hpp"
#include "config/config.hpp"
#include "connect/connect.hpp"
#include "events_command.hpp"
#include "json_output.hpp"
#include "lookup_commands.hpp"
#include "order_change_commands.hpp"
#include "order_commands.hpp"
#include "probe_history.hpp"
#include "records/ticket_amounts.hpp"
#include "reports.hpp"
#include "risk_command.hpp"
#include "connect/startup_lines.hpp"
#include "stream_commands.hpp"
#include "wide_reports.hpp"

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

// The id of cancel or modify, held to what TWS can number, once the broker is known.
std::optional<UsageError> ibkr_order_id_refusal(const Cli& cli) {
  if (const auto* cancel = std::get_if<CancelArgs>(&cli.args)) {
    return check_ibkr_order_id("ORDER_CHAIN_ID", cancel->order_chain_id);
  }
  if (const auto* modify = std::get_if<ModifyArgs>(&cli.args)) {
    return check_ibkr_order_id("ORDER_CHAIN_ID", modify->order_chain_id);
  }
  return std::nullopt;
}

// An amount that the broker's wire would write as 0 even at the most decimals it ever takes
// (TWS 8, an instrument of the platform 12), refused before connecting.
std::optional<std::string> zero_amount_refusal(const Cli& cli, vellix_core::config::BrokerType broker) {
  namespace types = vellix_core::types;
  const bool ibkr = broker == vellix_core::config::BrokerType::ibkr;
  const int most = ibkr ? types::kMostWireDecimals : types::kMostInstrumentDecimals;
  const types::AmountDecimals decimals{most, most};
  const char* taker = ibkr ? "TWS" : "the platform";
  std::optional<types::TicketFault> fault;
  if (const auto* place = std::get_if<PlaceArgs>(&cli.args)) {
    // A ticket the arguments cannot make is refused by place itself, with its own words.
    if (auto ticket = ticket_from_args(*place)) {
      fault = types::wire_amount_fault(*ticket, decimals, taker, types::DecimalsRule::refuse_zero);
    }
  } else if (const auto* modify = std::get_if<ModifyArgs>(&cli.args)) {
    fault = types::wire_amount_fault(modify->change, decimals, taker, types::DecimalsRule::refuse_zero);
  }
  if (fault) return fault->text;
  return std::nullopt;
}

bool asks_to_reconnect(const Cli& cli) {
  if (const auto* events = std::get_if<EventsArgs>(&cli.args)) return events->reconnect;
  if (const auto* quotes = std::get_if<QuotesArgs>(&cli.args)) return quotes->reconnect;
  return false;
}

ExitStatus run_parsed(const Cli& cli, FdOutput& out, Output& err) {
  // Needs neither a configuration nor a broker: shells run it while installing.
  if (cli.command == Command::completions) {
    out.write(completion_script(std::get<CompletionsArgs>(cli.args).shell, describe_command_line()));
    return out.ok() ? ExitStatus::success : report_write_failure(out, err);
  }
  if (auto refusal = unconfirmable(cli, stdin_is_terminal())) return usage_error(err, *refusal);
  // Blocked before any thread starts, so every thread leaves them to the events loop, which
  // ends cleanly on them. An interrupt while connecting ends the run once connecting returns.
  if (cli.command == Command::events) block_interrupts();
  auto config = vellix_core::config::Config::load(cli.config);
  if (!config) {
    println(err, "{}", vellix_core::config_failure_line(config.error()));
    return ExitStatus::failure;
  }
  if (cli.client_id) config->broker.client_id = *cli.client_id;
  if (config->broker.broker_type == vellix_core::config::BrokerType::ibkr) {
    if (auto refusal = ibkr_order_id_refusal(cli)) return usage_error(err, refusal->message);
  }
  if (auto refusal = zero_amount_refusal(cli, config->broker.broker_type)) return usage_error(err, *refusal);
  println(err, "{}", vellix_core::connecting_line(*config));
  auto session = vellix_core::connect(*config);
  if (!session) {
    println(err, "{}", vellix_core::connection_failure_line(session.error()));
    return ExitStatus::failure;
  }
  if (session->account_mismatch) {
    println(err, "{}", vellix_core::broker::account_warning_line(*session->account_mismatch));
  }
  Confirmation confirmation;
  confirmation.yes = cli.yes;
  std::optional<vellix_core::reconnect::SupervisorOptions> supervise;
  if (asks_to_reconnect(cli)) supervise = vellix_core::reconnect::supervisor_options(*config, session->client_id);
  // risk reads the [risk] limits, which only this function holds.
  ExitStatus status =
      cli.command == Command::risk
          ? risk_command(config->risk, std::move(*session), out, err,
                         cli.json ? OutputForm::json : OutputForm::table)
          : run_command(cli, std::move(*session), confirmation, out, err, std::move(supervise));
  if (!out.ok()) status = report_write_failure(out, err);
  if (starts_stream(cli.command) || may_start_stream(cli.command)) {
    // The stream's thread was let go, not joined: it ends at its next send. Ending the
    // process without static destructors keeps it from running into torn-down globals
    // (TLS and HTTP libraries) in the meantime. Everything written is unbuffered.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(status));
  }
  return status;
}

}  // namespace

ExitStatus run_command(const Cli& cli, vellix_core::broker::BrokerSession session,
                       const Confirmation& confirmation, Output& out, Output& err,
                       std::optional<vellix_core::reconnect::SupervisorOptions> supervise) {
  const auto& args = cli.args;
  const OutputForm form = cli.json ? OutputForm::json : OutputForm::table;
  const auto& state = session.state;
  switch (cli.command) {
    case Command::status: {
      const Missing missing = missing_of(session.unread);
      cli.json ? print_status_json_without(state, missing.positions, missing.orders, out)
               : print_status_without(state, missing, out);
      return out.ok() ? report_unread(cli.command, session.unread, err) : ExitStatus::failure;
    }
    case Command::positions:
      // A list that could not be read prints nothing: neither "No open positions." nor [].
      if (missing_of(session.unread).positions) return report_unread(cli.command, session.unread, err);
      if (cli.json) {
        print_positions_json(state, out);
      } else {
        cli.wide ? print_positions_wide(state, out) : print_positions(state, out);
      }
      break;
    case Command::orders:
      if (missing_of(session.unread).orders) return report_unread(cli.command, session.unread, err);
      if (cli.json) {
        print_orders_json(state, out);
      } else {
        cli.wide ? print_orders_wide(state, out) : print_orders(state, out);
      }
      break;
    case Command::accounts:
      cli.json ? print_accounts_json(state, out) : print_accounts(state, out);
      break;
    case Command::probe_history: {
      ProbeSettings settings;
      settings.form = form;
      return probe_history(std::move(session), out, err, settings);
    }
    case Command::place:
      return place_command(std::get<PlaceArgs>(args), session, confirmation, out, err, form);
    case Command::cancel:
      return cancel_command(std::get<CancelArgs>(args), session, confirmation, out, err, form);
    case Command::close:
      return close_command(std::get<CloseArgs>(args), session, confirmation, out, err, form);
    case Command::modify:
      return modify_command(std::get<ModifyArgs>(args), session, confirmation, out, err, form);
    case Command::protect:
      return protect_command(std::get<ProtectArgs>(args), session, confirmation, out, err, form);
    case Command::cancel_all:
      return cancel_all_command(std::get<CancelAllArgs>(args), session, confirmation, out, err, form);
    case Command::search:
      return search_command(std::get<SearchArgs>(args), *session.handle, out, err, form);
    case Command::instrument:
      return instrument_command(std::get<InstrumentArgs>(args), *session.handle, out, err, form);
    case Command::quotes:
      return quotes_command(std::get<QuotesArgs>(args), std::move(session), out, err, form,
                            std::move(supervise));
    case Command::locate:
      return locate_command(std::get<LocateArgs>(args), std::move(session), out, err, form);
    case Command::locate_accept:
    case Command::locate_decline:
      return locate_answer_command(cli.command, std::get<LocateIdArgs>(args), std::move(session),
                                   out, err, form);
    case Command::events:
      return events_command(std::get<EventsArgs>(args), std::move(session), out, err, std::move(supervise));
    case Command::completions: break;  // answered before connecting
    case Command::risk: break;         // answered by run_parsed, with the configuration
  }
  return out.ok() ? ExitStatus::success : ExitStatus::failure;
}

std::optional<std::string> unconfirmable(const Cli& cli, bool stdin_is_terminal) {
  if (!asks_before_sending(cli.command) || cli.yes || stdin_is_terminal) return std::nullopt;
  return fmt::format(
      "{} asks before sending, and standard input is not a terminal: add --yes to send "
      "without asking",
      command_name(cli.command));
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
