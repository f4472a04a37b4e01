// The program entry as a function: parse, load the configuration, connect, run one command,
// and the exit status to end with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "broker/broker.hpp"
#include "connect/supervisor.hpp"
#include "command_line.hpp"
#include "confirm.hpp"
#include "output.hpp"

namespace vellix_cli {

// Standard output and standard error are written through file descriptors 1 and 2. The caller
// must ignore SIGPIPE so that a closed standard output ends the run quietly (status 1).
// After a command that started the event stream the process ends here, with its exit status (see app.cpp).
int run(int argc, const char* const* argv, std::string_view version);

// Runs one command against a connected session; reports read its state, the listening
// commands start its streamer, the others call one handle operation. Orders, cancels and
// closes ask through `confirmation`.
// `supervise`: how to connect again, for the listening commands asked to go on across lost
// connections (--reconnect).
ExitStatus run_command(const Cli& cli, vellix_core::broker::BrokerSession session,
                       const Confirmation& confirmation, Output& out, Output& err,
                       std::optional<vellix_core::reconnect::SupervisorOptions> supervise = std::nullopt);

// The refusal of a command that would have to ask but cannot: no terminal to ask on and no
// --yes. Checked before the configuration is read, so nothing is ever half done.
std::optional<std::string> unconfirmable(const Cli& cli, bool stdin_is_terminal);

}  // namespace vellix_cli
