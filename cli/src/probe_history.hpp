// probe-history: asks the broker for today's order history and prints, raw, the orders that
// the broker pushes back while listening (ten seconds). The only command that starts the
// session's event streamer.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "history_window.hpp"
#include "output.hpp"

namespace vellix_cli {

struct ProbeSettings {
  std::chrono::milliseconds listen_for = std::chrono::seconds(10);
  // The window to ask for, computed when the request is about to be sent.
  std::function<std::optional<HistoryWindow>()> window = current_history_window;
  // JSON: each order as one compact line, the headings and the total on `err`.
  OutputForm form = OutputForm::table;
};

// Orders go to `out` as pretty JSON; progress and the other events to `err`. Events are
// printed, never applied to the state. The stream's thread is not joined: it ends at its
// next send once the receiver is gone.
ExitStatus probe_history(vellix_core::broker::BrokerSession session, Output& out, Output& err,
                         const ProbeSettings& settings = {});

}  // namespace vellix_cli
