// The program entry as a function: parse, load the configuration, connect, run one command,
// and the exit status to end with.
#pragma once

#include <string_view>

#include "broker.hpp"
#include "command_line.hpp"
#include "output.hpp"

namespace vellix_cli {

// Standard output and standard error are written through file descriptors 1 and 2. The caller
// must ignore SIGPIPE so that a closed standard output ends the run quietly (status 1).
// After probe-history the process ends here, with its exit status (see app.cpp).
int run(int argc, const char* const* argv, std::string_view version);

// Runs one command against a connected session; reports read its state, only the history
// probe starts its streamer.
ExitStatus run_command(Command command, vellix_core::broker::BrokerSession session, Output& out,
                       Output& err);

}  // namespace vellix_cli
