// Scenario reading: the built-in JSON, overlay merging and checked member reads.
#include "sim/tws/src/scenario.hpp"

#include <algorithm>
#include <stdexcept>

#include <boost/json.hpp>
#include <fmt/format.h>

#include "sim/common/merge_json.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace json = boost::json;
namespace {

// Thrown only inside this file and turned into a Failure by load_scenario.
struct BadScenario : std::runtime_error {
  using std::runtime_error::runtime_error;
};

const json::object& object_at(const json::value& v, std::string_view where) {
  if (!v.is_object()) throw BadScenario(fmt::format("{} must be an object", where));
  return v.get_object();
}

const json::array& array_at(const json::value& v, std::string_view where) {
  if (!v.is_array()) throw BadScenario(fmt::format("{} must be a list", where));
  return v.get_array();
}

std::string text_of(const json::object& o, std::string_view key, std::string_view where,
                    std::string fallback = {}) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return fallback;
  if (!v->is_string()) throw BadScenario(fmt::format("{}.{} must be a string", where, key));
  return std::string(v->get_string());
}

double number_of(const json::value& v, std::string_view where) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  throw BadScenario(fmt::format("{} must be a number", where));
}

std::optional<double> optional_number(const json::object& o, std::string_view key, std::string_view where) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  return number_of(*v, fmt::format("{}.{}", where, key));
}

double number_or(const json::object& o, std::string_view key, std::string_view where, double fallback) {
  return optional_number(o, key, where).value_or(fallback);
}

long long integer_of(const json::object& o, std::string_view key, std::string_view where, long long fallback) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return fallback;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64()) return static_cast<long long>(v->get_uint64());
  throw BadScenario(fmt::format("{}.{} must be an integer", where, key));
}

bool flag_of(const json::object& o, std::string_view key, std::string_view where) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return false;
  if (!v->is_bool()) throw BadScenario(fmt::format("{}.{} must be true or false", where, key));
  return v->get_bool();
}

std::vector<std::string> texts_of(const json::value& v, std::string_view where) {
  std::vector<std::string> out;
  for (const auto& item : array_at(v, where)) {
    if (!item.is_string()) throw BadScenario(fmt::format("{} must hold strings", where));
    out.emplace_back(item.get_string());
  }
  return out;
}

Contract read_contract(const json::object& o, std::string_view where) {
  Contract c;
  c.con_id = integer_of(o, "conId", where, 0);
  c.symbol = text_of(o, "symbol", where);
  if (c.con_id <= 0 || c.symbol.empty()) throw BadScenario(fmt::format("{} needs conId and symbol", where));
  c.sec_type = text_of(o, "secType", where, c.sec_type);
  c.exchange = text_of(o, "exchange", where, c.exchange);
  c.primary_exchange = text_of(o, "primaryExchange", where);
  c.currency = text_of(o, "currency", where, c.currency);
  c.local_symbol = text_of(o, "localSymbol", where);
  c.trading_class = text_of(o, "tradingClass", where);
  c.description = text_of(o, "description", where);
  c.industry = text_of(o, "industry", where);
  c.category = text_of(o, "category", where);
  c.subcategory = text_of(o, "subcategory", where);
  c.stock_type = text_of(o, "stockType", where, c.stock_type);
  c.time_zone = text_of(o, "timeZoneId", where, c.time_zone);
  c.trading_hours = text_of(o, "tradingHours", where);
  c.liquid_hours = text_of(o, "liquidHours", where);
  c.issuer_id = text_of(o, "issuerId", where);
  c.min_tick = number_or(o, "minTick", where, c.min_tick);
  c.price = number_or(o, "price", where, 0);
  if (const auto* d = o.if_contains("derivSecTypes")) c.deriv_sec_types = texts_of(*d, fmt::format("{}.derivSecTypes", where));
  return c;
}

// Positions and orders name a symbol of the table; the contract is copied from there.
Contract contract_for(const Scenario& s, const json::object& o, std::string_view where) {
  const std::string symbol = text_of(o, "symbol", where);
  const Contract* c = s.find_symbol(symbol);
  if (!c) throw BadScenario(fmt::format("{}: symbol '{}' is not in the symbol table", where, symbol));
  return *c;
}

Order read_order(const Scenario& s, const json::object& o, std::string_view where) {
  Order order;
  order.order_id = integer_of(o, "orderId", where, 0);
  order.perm_id = integer_of(o, "permId", where, 0);
  order.client_id = integer_of(o, "clientId", where, 0);
  order.account = text_of(o, "account", where);
  order.contract = contract_for(s, o, where);
  order.action = text_of(o, "action", where, order.action);
  order.quantity = number_or(o, "quantity", where, 0);
  order.order_type = text_of(o, "orderType", where, order.order_type);
  order.limit_price = optional_number(o, "limitPrice", where);
  order.aux_price = optional_number(o, "auxPrice", where);
  order.tif = text_of(o, "tif", where, order.tif);
  order.status = text_of(o, "status", where, order.status);
  order.filled = number_or(o, "filled", where, 0);
  order.average_fill_price = optional_number(o, "averageFillPrice", where);
  order.last_fill_price = order.average_fill_price;
  order.order_ref = text_of(o, "orderRef", where);
  return order;
}

// The state a push step gives its order: `status`, `filled` and `averageFillPrice` over what
// the order held. A fill without a count fills the whole order; a fill without a price is at
// the limit price, or at the symbol's scenario price as MKT orders fill.
void apply_push_state(Order& order, const json::object& o, std::string_view where) {
  order.status = text_of(o, "status", where, order.status);
  if (const auto filled = optional_number(o, "filled", where)) {
    order.filled = *filled;
  } else if (order.status == "Filled") {
    order.filled = order.quantity;
  }
  if (order.filled < 0 || order.filled > order.quantity) {
    throw BadScenario(fmt::format("{}.filled must lie in 0..quantity", where));
  }
  if (const auto price = optional_number(o, "averageFillPrice", where)) {
    order.average_fill_price = *price;
  } else if (order.filled > 0 && !order.average_fill_price) {
    order.average_fill_price = order.limit_price.value_or(order.contract.price);
  }
  order.last_fill_price = order.average_fill_price;
}

// Each step either brings a new order (`order`, as an openOrders entry) or moves one an
// earlier step brought (`orderId`).
std::vector<OrderPush> read_order_pushes(const Scenario& s, const json::value& v) {
  constexpr std::string_view where = "orderPushes[]";
  std::vector<OrderPush> pushes;
  for (const auto& item : array_at(v, "orderPushes")) {
    const auto& o = object_at(item, where);
    OrderPush push;
    push.after = std::chrono::milliseconds(integer_of(o, "afterMs", where, 0));
    if (push.after.count() < 0) throw BadScenario("orderPushes[].afterMs must not be negative");
    const auto* order = o.if_contains("order");
    const bool by_id = o.contains("orderId");
    if ((order != nullptr) == by_id) throw BadScenario("orderPushes[] needs either order or orderId");
    if (order != nullptr) {
      const auto& fields = object_at(*order, "orderPushes[].order");
      push.order = read_order(s, fields, "orderPushes[].order");
      if (push.order.order_id <= 0) throw BadScenario("orderPushes[].order needs an orderId above 0");
      push.own_client = !fields.contains("clientId");
      if (push.order.account.empty() && !s.managed_accounts.empty()) push.order.account = s.managed_accounts.front();
    } else {
      const long long id = integer_of(o, "orderId", where, 0);
      const auto earlier = std::find_if(pushes.rbegin(), pushes.rend(),
                                        [&](const OrderPush& p) { return p.order.order_id == id; });
      if (earlier == pushes.rend()) {
        throw BadScenario(fmt::format("orderPushes[].orderId {} names no order of an earlier step", id));
      }
      push.order = earlier->order;
      push.own_client = earlier->own_client;
    }
    apply_push_state(push.order, o, where);
    pushes.push_back(std::move(push));
  }
  return pushes;
}

std::vector<SummaryRow> read_rows(const json::value& v, std::string_view currency, std::string_view where) {
  // Tags whose figure is not an amount carry no currency, as TWS sends them.
  static const std::set<std::string, std::less<>> no_currency = {
      "AccountType", "Cushion", "DayTradesRemaining", "LookAheadNextChange", "HighestSeverity",
      "Leverage", "RealCurrency"};
  std::vector<SummaryRow> rows;
  for (const auto& member : object_at(v, where)) {
    const std::string tag(member.key());
    std::string value;
    if (member.value().is_string()) {
      value = std::string(member.value().get_string());
    } else {
      throw BadScenario(fmt::format("{}.{} must be a string (the value text TWS sends)", where, tag));
    }
    rows.push_back({tag, value, no_currency.count(tag) ? std::string() : std::string(currency)});
  }
  return rows;
}

void read_market_data(MarketDataScript& m, const json::object& o) {
  constexpr std::string_view where = "marketData";
  m.tick_interval = std::chrono::milliseconds(integer_of(o, "tickIntervalMs", where, m.tick_interval.count()));
  if (m.tick_interval.count() < 0) throw BadScenario("marketData.tickIntervalMs must not be negative");
  if (const auto* refused = o.if_contains("notSubscribed")) {
    for (const auto& member : object_at(*refused, "marketData.notSubscribed")) {
      const auto& code = member.value();
      if (!code.is_int64() || (code.get_int64() != 354 && code.get_int64() != 10089)) {
        throw BadScenario("marketData.notSubscribed values must be 354 or 10089");
      }
      m.not_subscribed[std::string(member.key())] = static_cast<int>(code.get_int64());
    }
  }
  if (const auto* none = o.if_contains("noDelayedData")) {
    for (auto& symbol : texts_of(*none, "marketData.noDelayedData")) m.no_delayed_data.insert(std::move(symbol));
  }
  if (const auto* closed = o.if_contains("closed")) {
    for (auto& symbol : texts_of(*closed, "marketData.closed")) m.closed.insert(std::move(symbol));
  }
}

std::vector<ConnectivityNotice> read_connectivity(const json::value& v) {
  std::vector<ConnectivityNotice> notices;
  for (const auto& item : array_at(v, "connectivity")) {
    const auto& o = object_at(item, "connectivity[]");
    ConnectivityNotice n{std::chrono::milliseconds(integer_of(o, "afterMs", "connectivity[]", 0)),
                         static_cast<int>(integer_of(o, "code", "connectivity[]", 0))};
    if (n.code < 1100 || n.code > 1102) throw BadScenario("connectivity[].code must be 1100, 1101 or 1102");
    notices.push_back(n);
  }
  return notices;
}

void read_behaviour(Behaviour& b, const json::object& o) {
  constexpr std::string_view where = "behaviour";
  b.close_after_handshake = flag_of(o, "closeAfterHandshake", where);
  if (const auto* ids = o.if_contains("clientIdInUse")) {
    for (const auto& id : array_at(*ids, "behaviour.clientIdInUse")) {
      if (!id.is_int64()) throw BadScenario("behaviour.clientIdInUse must hold integers");
      b.client_ids_in_use.insert(id.get_int64());
    }
  }
  if (const auto* errors = o.if_contains("errors")) {
    for (const auto& member : object_at(*errors, "behaviour.errors")) {
      const std::string where_error = fmt::format("behaviour.errors.{}", std::string_view(member.key()));
      if (member.value().is_null()) continue;  // an overlay can remove a default's error
      const auto& e = object_at(member.value(), where_error);
      b.errors[std::string(member.key())] = {static_cast<int>(integer_of(e, "code", where_error, 0)),
                                             text_of(e, "text", where_error)};
    }
  }
  if (const auto* silent = o.if_contains("silent")) {
    for (auto& name : texts_of(*silent, "behaviour.silent")) b.silent.insert(std::move(name));
  }
}

Scenario read_scenario(const json::object& root) {
  Scenario s;
  constexpr std::string_view where = "scenario";
  s.max_server_version = static_cast<int>(integer_of(root, "maxServerVersion", where, ver::highest));
  if (s.max_server_version < ver::lowest || s.max_server_version > ver::highest) {
    throw BadScenario(fmt::format("maxServerVersion must lie in {}..{}", ver::lowest, ver::highest));
  }
  s.connection_time = text_of(root, "connectionTime", where);
  s.next_valid_id = integer_of(root, "nextValidId", where, 1);
  if (const auto* a = root.if_contains("managedAccounts")) s.managed_accounts = texts_of(*a, "managedAccounts");
  if (const auto* symbols = root.if_contains("symbols")) {
    for (const auto& item : array_at(*symbols, "symbols")) s.symbols.push_back(read_contract(object_at(item, "symbols[]"), "symbols[]"));
  }
  if (const auto* positions = root.if_contains("positions")) {
    for (const auto& item : array_at(*positions, "positions")) {
      const auto& o = object_at(item, "positions[]");
      Position p;
      p.account = text_of(o, "account", "positions[]");
      p.contract = contract_for(s, o, "positions[]");
      p.quantity = number_or(o, "quantity", "positions[]", 0);
      p.average_cost = number_or(o, "averageCost", "positions[]", 0);
      s.positions.push_back(std::move(p));
    }
  }
  if (const auto* orders = root.if_contains("openOrders")) {
    for (const auto& item : array_at(*orders, "openOrders")) {
      s.open_orders.push_back(read_order(s, object_at(item, "openOrders[]"), "openOrders[]"));
    }
  }
  if (const auto* summary = root.if_contains("accountSummary")) {
    for (const auto& member : object_at(*summary, "accountSummary")) {
      const std::string account(member.key());
      const std::string w = "accountSummary." + account;
      const auto& o = object_at(member.value(), w);
      AccountFigures figures;
      const std::string currency = text_of(o, "currency", w, "USD");
      if (const auto* values = o.if_contains("values")) figures.summary = read_rows(*values, currency, w + ".values");
      if (const auto* ledger = o.if_contains("ledger")) {
        for (const auto& per : object_at(*ledger, w + ".ledger")) {
          const std::string ccy(per.key());
          figures.ledger.emplace_back(ccy, read_rows(per.value(), ccy, w + ".ledger." + ccy));
        }
      }
      s.account_figures[account] = std::move(figures);
    }
  }
  if (const auto* pnl = root.if_contains("pnl")) {
    for (const auto& member : object_at(*pnl, "pnl")) {
      const std::string w = "pnl." + std::string(member.key());
      const auto& o = object_at(member.value(), w);
      s.pnl[std::string(member.key())] = {number_or(o, "daily", w, 0), optional_number(o, "unrealized", w),
                                          optional_number(o, "realized", w)};
    }
  }
  s.pnl_interval = std::chrono::milliseconds(integer_of(root, "pnlIntervalMs", where, 0));
  if (const auto* m = root.if_contains("marketData")) read_market_data(s.market_data, object_at(*m, "marketData"));
  if (const auto* c = root.if_contains("connectivity")) s.connectivity = read_connectivity(*c);
  if (const auto* p = root.if_contains("orderPushes")) s.order_pushes = read_order_pushes(s, *p);
  if (const auto* b = root.if_contains("behaviour")) read_behaviour(s.behaviour, object_at(*b, "behaviour"));
  return s;
}

}  // namespace

const Contract* Scenario::find_symbol(std::string_view symbol) const {
  for (const auto& c : symbols) {
    if (c.symbol == symbol) return &c;
  }
  return nullptr;
}

Expected<Scenario> load_scenario(std::string_view overlay_text) {
  auto document = sim_common::overlaid_scenario(default_scenario_text(), overlay_text);
  if (!document) return Failure{document.error()};
  try {
    return read_scenario(document->get_object());
  } catch (const BadScenario& e) {
    return Failure{fmt::format("scenario: {}", e.what())};
  }
}

}  // namespace tws_sim
