// modify, protect and cancel-all: each shows what it is about to change, read from the
// session's orders and positions, asks (unless --yes) and reports the broker's answer.
#pragma once

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "confirm.hpp"
#include "output.hpp"
#include "push_drain.hpp"

#include <memory>
#include <optional>

namespace vellix_cli {

ExitStatus modify_command(const ModifyArgs& args, vellix_core::broker::BrokerSession& session,
                          const Confirmation& confirmation, Output& out, Output& err,
                          OutputForm form = OutputForm::table);
ExitStatus protect_command(const ProtectArgs& args, vellix_core::broker::BrokerSession& session,
                           const Confirmation& confirmation, Output& out, Output& err,
                           OutputForm form = OutputForm::table);
// Exit status 1 when any order remains working.
ExitStatus cancel_all_command(const CancelAllArgs& args,
                              vellix_core::broker::BrokerSession& session,
                              const Confirmation& confirmation, Output& out, Output& err,
                              OutputForm form = OutputForm::table);

// The push channel read while the operation runs, where the broker's operations wait on it
// (an empty drain elsewhere); nothing, with the failure reported, when it cannot be opened.
std::optional<std::unique_ptr<PushDrain>> open_push(Command command, vellix_core::broker::BrokerSession& session,
                                                    Output& err);

// What a change shows before it is sent: each changed field as "old → new".
std::string modify_summary(const ModifyArgs& args, const vellix_core::types::Order* order);
std::string protect_summary(const ProtectArgs& args, std::string_view account,
                            const vellix_core::types::Position* position,
                            const std::vector<vellix_core::types::Order>& orders);

// "Not flat: order 12 (SELL 50 AAPL STOP 170.00) placed by client 0 is still working": who
// placed it is read from the session's record of the order when it has one, else the
// broker's reason is given as it stands.
std::string not_flat_line(const vellix_core::broker::CancelAllAnswer::Remaining& remaining,
                          const vellix_core::types::Order* order);

}  // namespace vellix_cli
