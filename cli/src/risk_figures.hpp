// The live figures a command's limits need and a command does not otherwise have: where the
// price band needs a live quote or max_daily_loss the day's P&L, the broker's stream is read
// for this command into the order check's book, and waited on a few seconds.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "output.hpp"
#include "push_drain.hpp"

namespace vellix_cli {

// How long a command waits for the figures; a figure still missing then is the check's own
// refusal, for it fails closed.
inline constexpr std::chrono::seconds kRiskFiguresWait{5};

// Reading the stream (keep it while the order goes out), or an empty drain when the limits
// need nothing live; nothing, with the failure reported, when the stream cannot be started.
// The daily loss lock's notices are written to `err` first.
// `symbol` is the order's; `priced` whether it names a price.
std::optional<std::unique_ptr<PushDrain>> await_risk_figures(Command command,
                                                             vellix_core::broker::BrokerSession& session,
                                                             const std::optional<std::string>& symbol, bool priced,
                                                             Output& err);

}  // namespace vellix_cli
