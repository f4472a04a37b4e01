// place and cancel: show what is about to be sent, ask (unless --yes), call the one
// handle operation and print the broker's answer on standard output. A failure is one line,
// "{command} failed: {error}", on standard error and status 1.
#pragma once

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "confirm.hpp"
#include "output.hpp"

namespace vellix_cli {

ExitStatus place_command(const PlaceArgs& args, vellix_core::broker::BrokerSession& session,
                         const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form = OutputForm::table);
ExitStatus cancel_command(const CancelArgs& args, vellix_core::broker::BrokerSession& session,
                          const Confirmation& confirmation, Output& out, Output& err,
                          OutputForm form = OutputForm::table);

}  // namespace vellix_cli
