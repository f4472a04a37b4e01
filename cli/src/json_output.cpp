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

void print_status_json(const AppState& state, Output& out) { print_status_json_without(state, false, false, out); }

void print_status_json_without(const AppState& state, bool positions_missing, bool orders_missing, Output& out) {
  bj::object status;
  status.emplace("account", state.current_account ? to_json_value(*state.current_account) : bj::value(nullptr));
  status.emplace("metrics", state.metrics ? to_json_value(*state.metrics) : bj::value(nullptr));
  status.emplace("positions", positions_missing ? bj::value(nullptr) : bj::value(state.positions.size()));
  status.emplace("orders", orders_missing ? bj::value(nullptr) : bj::value(state.orders.size()));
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

namespace vellix_cli {

void print_order_answer_json(const vellix_core::broker::OrderAnswer& answer, Output& out) {
  if (answer.raw_json) {
    bj::object document;
    auto parsed = vellix_core::platform::read_json(*answer.raw_json);
    document.emplace("answer", parsed ? std::move(*parsed) : bj::value(*answer.raw_json));
    document.emplace("text", answer.text);
    print_json(document, out);
    return;
  }
  bj::object body;
  if (!answer.order_ids.empty()) body.emplace("orderId", answer.order_ids.front());
  if (answer.order_ids.size() > 1) {
    bj::array ids;
    for (const auto& id : answer.order_ids) ids.emplace_back(id);
    body.emplace("orderIds", std::move(ids));
  }
  body.emplace("text", answer.text);
  bj::object document;
  document.emplace("answer", std::move(body));
  print_json(document, out);
}

std::optional<vellix_core::broker::OrderAnswer> order_answer_from_text(const std::string& text) {
  constexpr std::string_view kOrder = "Order ";
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  const std::string_view line = rest;
  if (!rest.starts_with(kOrder)) return std::nullopt;
  rest.remove_prefix(kOrder.size());
  const auto space = rest.find(' ');
  if (space == 0 || space == std::string_view::npos) return std::nullopt;
  const std::string_view id = rest.substr(0, space);
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::string_view word = rest.substr(space + 1);
  if (word != "submitted" && word != "cancelled") return std::nullopt;
  vellix_core::broker::OrderAnswer answer;
  answer.order_ids.emplace_back(id);
  answer.text = std::string(line);
  return answer;
}

}  // namespace vellix_cli
