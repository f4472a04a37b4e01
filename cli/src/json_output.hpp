// The --json forms of the reports and answers: one JSON document per command on standard
// output, the records in the core's JSON output forms; the listening commands write one JSON
// object per line instead (JSON Lines), with json_line.
#pragma once

#include <string>

#include <boost/json/value.hpp>

#include "output.hpp"
#include "records/records.hpp"
#include "broker/state.hpp"

namespace vellix_cli {

// {"account": ..., "metrics": ..., "positions": N, "orders": N}
void print_status_json(const vellix_core::state::AppState& state, Output& out);
// [position, ...]
void print_positions_json(const vellix_core::state::AppState& state, Output& out);
// [order, ...]
void print_orders_json(const vellix_core::state::AppState& state, Output& out);
// {"current": id or null, "accounts": [account, ...]}
void print_accounts_json(const vellix_core::state::AppState& state, Output& out);

// {"answer": ...}: the broker's answer parsed when it is JSON, its text otherwise.
void print_answer_json(const std::string& answer, Output& out);

// A whole document, pretty, ended by a line end.
void print_json(const boost::json::value& document, Output& out);
// One compact line.
void print_json_line(const boost::json::value& value, Output& out);

}  // namespace vellix_cli
