// close: the position's protection is cancelled, each cancel confirmed, before the position is
// closed, so that no exit is left working to open a new position once this one is gone.
#pragma once

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "confirm.hpp"
#include "output.hpp"

namespace vellix_cli {

ExitStatus close_command(const CloseArgs& args, vellix_core::broker::BrokerSession& session,
                         const Confirmation& confirmation, Output& out, Output& err,
                         OutputForm form = OutputForm::table);

}  // namespace vellix_cli
