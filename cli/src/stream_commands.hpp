// quotes, locate, locate-accept and locate-decline: start the session's event stream, make
// one request, then fold every event that arrives into the session's state and print the
// updates it was about, until the listening time is up or the stream closes.
//
// The stream's thread is not joined: it ends at its next send once the receiver is gone, and
// the program ends without waiting for it (see app.cpp).
#pragma once

#include <optional>
#include <string>

#include "broker/broker.hpp"
#include "connect/supervisor.hpp"
#include "command_line.hpp"
#include "output.hpp"
#include "records/records.hpp"
#include "broker/state.hpp"

namespace vellix_cli {

// With OutputForm::json each update is one JSON line (JSON Lines) instead of a text line.
// `supervise` set (--reconnect): kept across lost connections, each gap and reconciliation a
// line on standard error.
ExitStatus quotes_command(const QuotesArgs& args, vellix_core::broker::BrokerSession session,
                          Output& out, Output& err, OutputForm form = OutputForm::table,
                          std::optional<vellix_core::reconnect::SupervisorOptions> supervise = std::nullopt);
ExitStatus locate_command(const LocateArgs& args, vellix_core::broker::BrokerSession session,
                          Output& out, Output& err, OutputForm form = OutputForm::table);
// `command` is locate_accept or locate_decline.
ExitStatus locate_answer_command(Command command, const LocateIdArgs& args,
                                 vellix_core::broker::BrokerSession session, Output& out,
                                 Output& err, OutputForm form = OutputForm::table);

// "AAPL bid=189.5 ask=189.52 last=189.51 time=2026-03-02T14:30:00Z", "?" for what is not known,
// and " delayed" at the end when the broker said the prices are delayed.
std::string quote_line(const vellix_core::types::PriceQuote& quote);

// "locate L1 AAPL Quoted requested=100 destination=DESK created=..." and, once offered,
// " offered=100 rate=0.01 total=1.0 expires=...".
std::string locate_line(const vellix_core::types::ShortLocateRequest& request);

}  // namespace vellix_cli
