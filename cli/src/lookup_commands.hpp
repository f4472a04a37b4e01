// search and instrument: one handle lookup each, printed on standard output.
#pragma once

#include <vector>

#include "broker/broker.hpp"
#include "command_line.hpp"
#include "output.hpp"
#include "records/records.hpp"

namespace vellix_cli {

ExitStatus search_command(const SearchArgs& args, vellix_core::broker::BrokerHandle& handle,
                          Output& out, Output& err, OutputForm form = OutputForm::table);
ExitStatus instrument_command(const InstrumentArgs& args,
                              vellix_core::broker::BrokerHandle& handle, Output& out,
                              Output& err, OutputForm form = OutputForm::table);

// A table of id, name, type and description; "No matches." for none.
void print_suggestions(const std::vector<vellix_core::types::SymbolSuggest>& found, Output& out);

// One "name: value" line per present field, named as the record's members, in their order.
void print_instrument(const vellix_core::types::Instrument& instrument, Output& out);

}  // namespace vellix_cli
