// The --json forms of the reports and answers: one JSON document per command on standard
// output, the records in the core's JSON output forms; the listening commands write one JSON
// object per line instead (JSON Lines), with json_line.
#pragma once

#include <optional>
#include <string>

#include <boost/json/value.hpp>

#include "broker/broker.hpp"
#include "broker/state.hpp"
#include "output.hpp"
#include "records/records.hpp"

namespace vellix_cli {

// {"account": ..., "metrics": ..., "positions": N, "orders": N}
void print_status_json(const vellix_core::state::AppState& state, Output& out);
// The same with null for each count whose snapshot could not be read.
void print_status_json_without(const vellix_core::state::AppState& state, bool positions_missing,
                               bool orders_missing, Output& out);
// [position, ...]
void print_positions_json(const vellix_core::state::AppState& state, Output& out);
// [order, ...]
void print_orders_json(const vellix_core::state::AppState& state, Output& out);
// {"current": id or null, "accounts": [account, ...]}
void print_accounts_json(const vellix_core::state::AppState& state, Output& out);

// {"answer": ...}: the broker's answer parsed when it is JSON, its text otherwise.
void print_answer_json(const std::string& answer, Output& out);

// {"answer": ...} for an order operation: the broker's own JSON answer when it gave one
// (DXtrade), with the line for people beside it as "text"; else {"orderId": "1001", "text":
// "Order 1001 submitted"}, with "orderIds" listing every id when there are several (a
// bracket's three).
void print_order_answer_json(const vellix_core::broker::OrderAnswer& answer, Output& out);

// IBKR's fixed answer texts ("Order 1001 submitted", "Order 1001 cancelled") as an answer
// with its id, so that --json can give the id as a member; nothing for any other text.
std::optional<vellix_core::broker::OrderAnswer> order_answer_from_text(const std::string& text);

// A whole document, pretty, ended by a line end.
void print_json(const boost::json::value& document, Output& out);
// One compact line.
void print_json_line(const boost::json::value& value, Output& out);

}  // namespace vellix_cli
