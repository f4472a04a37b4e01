/*
 * Builds one JSON value per report from the session state or a broker's answer and passes it to a
 * shared writer, which adds the line end and hands Output the whole text in one write. The reports
 * here go through the pretty writer; the compact one serves callers that print a value per line.
 * An absent account, metrics or current id becomes null, so its key is still there for the reader.
 */
#include "json_output.hpp"

#include "platform/json.hpp"
#include "records/records_json_output.hpp"

namespace vellix_cli {

namespace bj = boost::json;
using vellix_core::state::AppState;
using vellix_core::types::to_json_value;

void print_json(const bj::value& document, Output& out) {
  std::string text = vellix_core::platform::write_json(document, vellix_core::platform::JsonStyle::pretty);
  text += '\n';
  out.write(text);
}

void print_json_line(const bj::value& value, Output& out) {
  std::string text = vellix_core::platform::write_json(value);
  text += '\n';
  out.write(text);
}

void print_status_json(const AppState& state, Output& out) {
  bj::object status;
  status.emplace("account", state.current_account ? to_json_value(*state.current_account) : bj::value(nullptr));
  status.emplace("metrics", state.metrics ? to_json_value(*state.metrics) : bj::value(nullptr));
  status.emplace("positions", state.positions.size());
  status.emplace("orders", state.orders.size());
  print_json(status, out);
}

void print_positions_json(const AppState& state, Output& out) { print_json(to_json_value(state.positions), out); }

void print_orders_json(const AppState& state, Output& out) { print_json(to_json_value(state.orders), out); }

void print_accounts_json(const AppState& state, Output& out) {
  bj::object accounts;
  const auto current = state.current_account_id();
  accounts.emplace("current", current ? bj::value(*current) : bj::value(nullptr));
  accounts.emplace("accounts", to_json_value(state.accounts));
  print_json(accounts, out);
}

void print_answer_json(const std::string& answer, Output& out) {
  bj::object document;
  // An answer of {"id": 7} is nested as an object, while a bare OK does not parse and becomes the
  // string "OK".
  auto parsed = vellix_core::platform::read_json(answer);
  document.emplace("answer", parsed ? std::move(*parsed) : bj::value(answer));
  print_json(document, out);
}

}  // namespace vellix_cli
