// The protocol of one connection: handshake, START_API, requests and their answers.
#include "sim/tws/src/session.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/handshake.hpp"
#include "sim/tws/src/server_messages.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace {

constexpr std::string_view client_id_in_use_text =
    "Unable to connect as the client id is already in use. Retry with a unique client id.";

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool printable_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
  });
}

}  // namespace

Session::Session(int conn, const Scenario& scenario, Book& book, WireLog& log, Send send)
    : conn_(conn), scenario_(scenario), book_(book), log_(log), send_(std::move(send)) {}

Session::~Session() {
  if (client_id_) book_.release_client_id(*client_id_);
}

void Session::send(std::string payload) { send_(frame(payload)); }

void Session::violation(std::string_view text) { log_.write(violation_line(conn_, text)); }

void Session::receive(std::string_view bytes) {
  reader_.append(bytes);
  while (!closing_) {
    if (stage_ == Stage::prefix) {
      auto prefix = reader_.take_raw(api_prefix.size());
      if (!prefix) return;
      if (*prefix != api_prefix) {
        violation(fmt::format("connection does not start with \"API\\0\": {}", json_string(*prefix)));
        closing_ = true;
        return;
      }
      stage_ = Stage::version;
      continue;
    }
    auto payload = reader_.next();
    if (!payload) {
      if (reader_.oversized()) {
        violation(fmt::format("frame length over {} bytes", max_frame_length));
        closing_ = true;
      }
      return;
    }
    if (stage_ == Stage::version) {
      on_version_offer(*payload);
    } else {
      on_message(*payload);
    }
  }
}

void Session::on_version_offer(const std::string& payload) {
  auto offer = parse_version_offer(payload);
  if (!offer) {
    log_.write(handshake_line(conn_, payload, 0));
    violation(fmt::format("unreadable version offer {}", json_string(payload)));
    closing_ = true;
    return;
  }
  auto version = negotiate(*offer, ver::lowest, scenario_.max_server_version);
  log_.write(handshake_line(conn_, payload, version.value_or(0)));
  if (!version) {
    // Ranges that do not meet: TWS gives no reply, the connection just ends.
    violation(fmt::format("version offer {} does not meet {}..{}", json_string(payload), ver::lowest,
                          scenario_.max_server_version));
    closing_ = true;
    return;
  }
  version_ = *version;
  stage_ = Stage::api;
  if (scenario_.behaviour.silent.count("HANDSHAKE")) {
    log_.write(event_line(conn_, "handshake left unanswered"));
    return;
  }
  const std::string time = scenario_.connection_time.empty()
                               ? new_york_time_text(static_cast<long long>(std::time(nullptr)))
                               : scenario_.connection_time;
  send(handshake_reply(version_, time));
  if (scenario_.behaviour.close_after_handshake) {
    log_.write(event_line(conn_, "closing after the handshake"));
    closing_ = true;
  }
}

void Session::on_message(const std::string& payload) {
  SplitFields split = split_fields(payload);
  if (!split.ends_with_nul) violation("payload does not end with a NUL byte");
  if (split.fields.empty()) {
    violation("empty message");
    return;
  }
  long long id = -1;
  const std::string& id_text = split.fields.front();
  auto [ptr, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  if (ec != std::errc() || ptr != id_text.data() + id_text.size()) {
    log_.write(message_line(conn_, "unknown", -1, {split.fields.begin() + 1, split.fields.end()}));
    violation(fmt::format("message id is not a number: {}", json_string(id_text)));
    return;
  }
  std::string_view name = message_name(static_cast<int>(id));
  log_.write(message_line(conn_, name.empty() ? "unknown" : name, id, {split.fields.begin() + 1, split.fields.end()}));
  for (const auto& f : split.fields) {
    if (!printable_ascii(f)) {
      violation(fmt::format("{}: field with bytes outside printable ASCII: {}", name.empty() ? "unknown" : name,
                            json_string(f)));
      break;
    }
  }
  if (name.empty()) return;
  if (stage_ != Stage::started && id != in_id::start_api) {
    violation(fmt::format("{} before START_API", name));
    return;
  }
  if (stage_ == Stage::started && id == in_id::start_api) {
    violation("second START_API");
    return;
  }
  dispatch(static_cast<int>(id), name, split.fields);
}

bool Session::scripted(std::string_view name, long long request_id) {
  if (scenario_.behaviour.silent.count(name)) return true;
  if (auto it = scenario_.behaviour.errors.find(name); it != scenario_.behaviour.errors.end()) {
    send(error_message(version_, request_id, it->second.code, it->second.text));
    return true;
  }
  return false;
}

void Session::start_api(std::string_view name, const StartApi& start) {
  stage_ = Stage::started;
  const bool scripted_in_use = scenario_.behaviour.client_ids_in_use.count(start.client_id) > 0;
  if (scripted_in_use || !book_.claim_client_id(start.client_id)) {
    send(error_message(version_, -1, 326, client_id_in_use_text));
    log_.write(event_line(conn_, fmt::format("client id {} in use: closing", start.client_id)));
    closing_ = true;
    return;
  }
  client_id_ = start.client_id;
  if (scripted(name, -1)) return;
  send(managed_accounts(scenario_.managed_accounts));
  send(next_valid_id(book_.next_valid_id()));
  send(error_message(version_, -1, 2104, "Market data farm connection is OK:usfarm"));
  send(error_message(version_, -1, 2106, "HMDS data farm connection is OK:ushmds"));
  send(error_message(version_, -1, 2158, "Sec-def data farm connection is OK:secdefnj"));
}


void Session::answer_current_time(std::string_view name) {
  if (!scripted(name, -1)) send(current_time(static_cast<long long>(std::time(nullptr))));
}

void Session::answer_managed_accounts(std::string_view name) {
  if (!scripted(name, -1)) send(managed_accounts(scenario_.managed_accounts));
}

void Session::answer_positions(std::string_view name) {
  if (scripted(name, -1)) return;
  positions_subscribed_ = true;
  for (const auto& p : book_.positions()) send(position_data(p));
  send(position_end());
}

void Session::cancel_positions(std::string_view /*name*/) { positions_subscribed_ = false; }

void Session::answer_account_summary(std::string_view name, const AccountSummaryRequest& request) {
  if (!summary_requests_.insert(request.request_id).second) {
    violation(fmt::format("REQ_ACCOUNT_SUMMARY reuses the active request id {}", request.request_id));
  }
  if (!scripted(name, request.request_id)) send_account_summary(request);
}

void Session::cancel_account_summary(std::string_view /*name*/, long long request_id) {
  summary_requests_.erase(request_id);
}

void Session::send_account_summary(const AccountSummaryRequest& request) {
  std::set<std::string, std::less<>> tags;
  std::set<std::string, std::less<>> ledger_currencies;
  bool ledger_all = false;
  std::string_view rest = request.tags;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view tag = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (tag == "$LEDGER") {
      ledger_currencies.insert("BASE");
    } else if (tag == "$LEDGER:ALL") {
      ledger_all = true;
    } else if (tag.rfind("$LEDGER:", 0) == 0) {
      ledger_currencies.insert(std::string(tag.substr(8)));
    } else if (!tag.empty()) {
      tags.insert(std::string(tag));
    }
  }
  for (const auto& account : scenario_.managed_accounts) {
    auto it = scenario_.account_figures.find(account);
    if (it == scenario_.account_figures.end()) continue;
    for (const auto& row : it->second.summary) {
      if (tags.count(row.tag)) send(account_summary(request.request_id, account, row));
    }
    for (const auto& [currency, rows] : it->second.ledger) {
      if (!ledger_all && !ledger_currencies.count(currency)) continue;
      for (const auto& row : rows) send(account_summary(request.request_id, account, row));
    }
  }
  send(account_summary_end(request.request_id));
}

void Session::answer_pnl(std::string_view name, const PnlRequest& request) {
  if (scripted(name, request.request_id)) return;
  pnl_requests_[request.request_id] = request.account;
  send_pnl(request.request_id, request.account);
}

void Session::cancel_pnl(std::string_view /*name*/, long long request_id) { pnl_requests_.erase(request_id); }

void Session::send_pnl(long long request_id, const std::string& account) {
  auto it = scenario_.pnl.find(account);
  send(pnl(version_, request_id, it != scenario_.pnl.end() ? it->second : PnL{}));
  if (scenario_.pnl_interval.count() > 0 && !next_pnl_) next_pnl_ = Clock::now() + scenario_.pnl_interval;
}

std::optional<Session::Clock::time_point> Session::tick(Clock::time_point now) {
  if (!next_pnl_ || pnl_requests_.empty()) {
    next_pnl_.reset();
    return std::nullopt;
  }
  if (now >= *next_pnl_) {
    for (const auto& [request_id, account] : pnl_requests_) {
      auto it = scenario_.pnl.find(account);
      send(pnl(version_, request_id, it != scenario_.pnl.end() ? it->second : PnL{}));
    }
    next_pnl_ = now + scenario_.pnl_interval;
  }
  return next_pnl_;
}

// However many ids a client asks for, TWS answers with the next one only.
void Session::answer_next_valid_id(std::string_view name, long long /*ids_asked_for*/) {
  if (!scripted(name, -1)) send(next_valid_id(book_.next_valid_id()));
}

void Session::answer_all_open_orders(std::string_view name) {
  if (!scripted(name, -1)) send_open_orders(book_.open_orders());
}

void Session::answer_own_open_orders(std::string_view name) {
  if (!scripted(name, -1)) send_open_orders(book_.open_orders_of(client_id_.value_or(0)));
}

void Session::send_open_orders(const std::vector<Order>& orders) {
  for (const auto& o : orders) {
    send(open_order(version_, o));
    send(order_status(version_, o));
  }
  send(open_order_end());
}

// The stand-in keeps no executions: the answer is the end of an empty list.
void Session::answer_executions(std::string_view name, long long request_id) {
  if (!scripted(name, request_id)) {
    send(FieldWriter().integer(55).integer(1).integer(request_id).take());  // EXECUTION_DATA_END
  }
}

void Session::place_order(std::string_view name, const CheckedOrder& order) {
  const PlaceOrderRequest& request = order.request;
  if (!order.layout_read) {
    // A layout that did not read cannot be trusted for what it orders.
    send(error_message(version_, request.order_id, 320, "Error reading request: message layout"));
    return;
  }
  if (scripted(name, request.order_id)) return;
  auto result = book_.place(client_id_.value_or(0), request);
  if (auto* refusal = std::get_if<Refusal>(&result)) {
    send(error_message(version_, request.order_id, refusal->code, refusal->text));
    return;
  }
  const Placed& placed = std::get<Placed>(result);
  for (const auto& state : placed.states) {
    send(open_order(version_, state));
    send(order_status(version_, state));
  }
  if (placed.position && positions_subscribed_) send(position_data(*placed.position));
}

void Session::cancel_order(std::string_view name, const CancelOrderRequest& request) {
  if (scripted(name, request.order_id)) return;
  auto result = book_.cancel(client_id_.value_or(0), request.order_id);
  if (auto* refusal = std::get_if<Refusal>(&result)) {
    send(error_message(version_, request.order_id, refusal->code, refusal->text));
    return;
  }
  send(order_status(version_, std::get<Order>(result)));
  send(error_message(version_, request.order_id, 202, "Order Canceled - reason:"));
}

void Session::answer_matching_symbols(std::string_view name, const MatchingSymbolsRequest& request) {
  if (scripted(name, request.request_id)) return;
  // TWS lists symbol-prefix matches before name matches, at most 16 descriptions.
  const std::string pattern = upper(request.pattern);
  std::vector<Contract> matches;
  auto add = [&](const Contract& c) {
    if (matches.size() >= 16) return;
    for (const auto& m : matches) {
      if (m.con_id == c.con_id) return;
    }
    matches.push_back(c);
  };
  if (!pattern.empty()) {
    for (const auto& c : scenario_.symbols) {
      if (upper(c.symbol).rfind(pattern, 0) == 0) add(c);
    }
    for (const auto& c : scenario_.symbols) {
      if (upper(c.description).find(pattern) != std::string::npos) add(c);
    }
  }
  send(symbol_samples(version_, request.request_id, matches));
}

void Session::answer_contract_data(std::string_view name, const ContractDataRequest& request) {
  if (scripted(name, request.request_id)) return;
  std::vector<const Contract*> matches;
  for (const auto& c : scenario_.symbols) {
    if (request.con_id > 0) {
      if (c.con_id == request.con_id) matches.push_back(&c);
      continue;
    }
    if (request.symbol.empty() || upper(c.symbol) != upper(request.symbol)) continue;
    if (!request.sec_type.empty() && c.sec_type != request.sec_type) continue;
    if (!request.currency.empty() && c.currency != request.currency) continue;
    if (!request.primary_exchange.empty() && c.primary_exchange != request.primary_exchange) continue;
    matches.push_back(&c);
  }
  if (matches.empty()) {
    send(error_message(version_, request.request_id, 200, "No security definition has been found for the request"));
    return;
  }
  for (const Contract* c : matches) send(contract_data(version_, request.request_id, *c));
  send(contract_data_end(request.request_id));
}

}  // namespace tws_sim
