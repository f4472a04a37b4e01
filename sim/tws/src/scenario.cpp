// Scenario reading: the built-in JSON, overlay merging and strict member checks.
#include "sim/tws/src/scenario.hpp"

#include <algorithm>
#include <limits>

#include <boost/json/value.hpp>
#include <fmt/format.h>

#include "sim/common/members.hpp"
#include "sim/common/merge_json.hpp"
#include "sim/tws/src/notices.hpp"
#include "sim/tws/src/versions.hpp"

namespace tws_sim {
namespace json = boost::json;
namespace {

using sim_common::Members;

constexpr std::int64_t any_low = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t any_high = std::numeric_limits<std::int64_t>::max();

void read_contract(const json::value& value, const std::string& where, std::string& error, Contract& c) {
  Members m(value, where, error);
  m.integer("conId", any_low, any_high, c.con_id);
  m.text("symbol", c.symbol);
  if (c.con_id <= 0 || c.symbol.empty()) m.fail("", "needs conId and symbol");
  m.text("secType", c.sec_type);
  m.text("exchange", c.exchange);
  m.text("primaryExchange", c.primary_exchange);
  m.text("currency", c.currency);
  m.text("localSymbol", c.local_symbol);
  m.text("tradingClass", c.trading_class);
  m.text("description", c.description);
  m.text("industry", c.industry);
  m.text("category", c.category);
  m.text("subcategory", c.subcategory);
  m.text("stockType", c.stock_type);
  m.text("timeZoneId", c.time_zone);
  m.text("tradingHours", c.trading_hours);
  m.text("liquidHours", c.liquid_hours);
  m.text("issuerId", c.issuer_id);
  m.number("minTick", c.min_tick);
  m.number("sizeIncrement", c.size_increment);
  m.number("price", c.price);
  m.texts("derivSecTypes", c.deriv_sec_types);
}

// Positions and orders name a symbol of the table; the contract is copied from there.
void read_symbol(const Scenario& s, Members& m, Contract& contract) {
  std::string symbol;
  m.text("symbol", symbol);
  if (const Contract* c = s.find_symbol(symbol)) {
    contract = *c;
  } else {
    m.fail("symbol", fmt::format("'{}' is not in the symbol table", symbol));
  }
}

void read_position(const Scenario& s, const json::value& value, const std::string& where, std::string& error,
                   Position& p) {
  Members m(value, where, error);
  m.text("account", p.account);
  read_symbol(s, m, p.contract);
  m.number("quantity", p.quantity);
  m.number("averageCost", p.average_cost);
}

void read_order(const Scenario& s, const json::value& value, const std::string& where, std::string& error,
                Order& order) {
  Members m(value, where, error);
  m.integer("orderId", any_low, any_high, order.order_id);
  m.integer("permId", any_low, any_high, order.perm_id);
  m.integer("clientId", any_low, any_high, order.client_id);
  m.text("account", order.account);
  read_symbol(s, m, order.contract);
  m.text("action", order.action);
  m.number("quantity", order.quantity);
  m.text("orderType", order.order_type);
  m.optional_number("limitPrice", order.limit_price);
  m.optional_number("auxPrice", order.aux_price);
  m.text("tif", order.tif);
  m.text("status", order.status);
  m.number("filled", order.filled);
  m.optional_number("averageFillPrice", order.average_fill_price);
  order.last_fill_price = order.average_fill_price;
  m.text("orderRef", order.order_ref);
}

// The state a push step gives its order: `status`, `filled` and `averageFillPrice` over what
// the order held. A fill without a count fills the whole order; a fill without a price is at
// the limit price, or at the symbol's scenario price as MKT orders fill.
void read_push_state(Members& m, Order& order) {
  m.text("status", order.status);
  std::optional<double> filled;
  m.optional_number("filled", filled);
  if (filled) {
    order.filled = *filled;
  } else if (order.status == "Filled") {
    order.filled = order.quantity;
  }
  if (order.filled < 0 || order.filled > order.quantity) m.fail("filled", "must lie in 0..quantity");
  std::optional<double> price;
  m.optional_number("averageFillPrice", price);
  if (price) {
    order.average_fill_price = *price;
  } else if (order.filled > 0 && !order.average_fill_price) {
    order.average_fill_price = order.limit_price.value_or(order.contract.price);
  }
  order.last_fill_price = order.average_fill_price;
}

// Each step either brings a new order (`order`, as an openOrders entry) or moves one an
// earlier step brought (`orderId`).
void read_position_push(const Scenario& s, const json::value& value, const std::string& where, std::string& error,
                        std::vector<PositionPush>& pushes) {
  Members m(value, where, error);
  PositionPush push;
  m.millis("afterMs", push.after);
  Position& p = push.position;
  m.text("account", p.account);
  read_symbol(s, m, p.contract);
  m.number("quantity", p.quantity);
  m.number("averageCost", p.average_cost);
  pushes.push_back(push);
}

void read_order_push(const Scenario& s, const json::value& value, const std::string& where, std::string& error,
                     std::vector<OrderPush>& pushes) {
  Members m(value, where, error);
  OrderPush push;
  m.millis("afterMs", push.after);
  const auto* order = m.find("order");
  const auto* by_id = m.find("orderId");
  if ((order != nullptr) == (by_id != nullptr)) {
    m.fail("", "needs either order or orderId");
    return;
  }
  if (order != nullptr) {
    read_order(s, *order, m.place("order"), error, push.order);
    if (push.order.order_id <= 0) m.fail("order", "needs an orderId above 0");
    push.own_client = order->is_object() && !order->get_object().contains("clientId");
    if (push.order.account.empty() && !s.managed_accounts.empty()) push.order.account = s.managed_accounts.front();
  } else {
    long long id = 0;
    m.integer("orderId", any_low, any_high, id);
    const auto earlier = std::find_if(pushes.rbegin(), pushes.rend(),
                                      [&](const OrderPush& p) { return p.order.order_id == id; });
    if (earlier == pushes.rend()) {
      m.fail("orderId", fmt::format("{} names no order of an earlier step", id));
    } else {
      push.order = earlier->order;
      push.own_client = earlier->own_client;
    }
  }
  read_push_state(m, push.order);
  pushes.push_back(std::move(push));
}

// Tags whose figure is not an amount carry no currency, as TWS sends them.
std::vector<SummaryRow> read_rows(const json::value& value, const std::string& where, std::string_view currency,
                                  std::string& error) {
  static const std::set<std::string, std::less<>> no_currency = {
      "AccountType", "Cushion", "DayTradesRemaining", "LookAheadNextChange", "HighestSeverity",
      "Leverage", "RealCurrency"};
  std::vector<SummaryRow> rows;
  Members tags(value, where, error);
  tags.each_member([&](std::string_view tag, const json::value& figure) {
    if (!figure.is_string()) return tags.fail(tag, "must be a string (the value text TWS sends)");
    rows.push_back({std::string(tag), std::string(figure.get_string()),
                    no_currency.count(tag) ? std::string() : std::string(currency)});
  });
  return rows;
}

void read_account_summary(const json::value& value, const std::string& where, std::string& error,
                          Scenario& s) {
  Members accounts(value, where, error);
  accounts.each_member([&](std::string_view account, const json::value& v) {
    Members m(v, accounts.place(account), error);
    AccountFigures figures;
    std::string currency = "USD";
    m.text("currency", currency);
    if (const auto* values = m.find("values")) figures.summary = read_rows(*values, m.place("values"), currency, error);
    if (const auto* ledger = m.find("ledger")) {
      Members per_currency(*ledger, m.place("ledger"), error);
      per_currency.each_member([&](std::string_view ccy, const json::value& rows) {
        figures.ledger.emplace_back(std::string(ccy), read_rows(rows, per_currency.place(ccy), ccy, error));
      });
    }
    s.account_figures[std::string(account)] = std::move(figures);
  });
}

void read_pnl(const json::value& value, const std::string& where, std::string& error, Scenario& s) {
  Members accounts(value, where, error);
  accounts.each_member([&](std::string_view account, const json::value& v) {
    Members m(v, accounts.place(account), error);
    PnL pnl;
    m.number("daily", pnl.daily);
    m.optional_number("unrealized", pnl.unrealized);
    m.optional_number("realized", pnl.realized);
    s.pnl[std::string(account)] = pnl;
  });
}

void read_pnl_step(const json::value& value, const std::string& where, std::string& error, Scenario& s) {
  Members m(value, where, error);
  PnlStep step;
  m.millis("afterMs", step.after);
  m.text("account", step.account);
  if (std::find(s.managed_accounts.begin(), s.managed_accounts.end(), step.account) == s.managed_accounts.end()) {
    m.fail("account", fmt::format("'{}' is not a managed account", step.account));
  }
  m.number("daily", step.pnl.daily);
  m.optional_number("unrealized", step.pnl.unrealized);
  m.optional_number("realized", step.pnl.realized);
  s.pnl_timeline.push_back(std::move(step));
}

std::chrono::milliseconds seconds_member(Members& m, std::string_view key, bool required) {
  std::optional<double> seconds;
  m.optional_number(key, seconds);
  if (!seconds) {
    if (required) m.fail(key, "is required (seconds)");
    return {};
  }
  if (*seconds < 0 || *seconds > 86400) m.fail(key, "must lie in 0..86400 seconds");
  return std::chrono::milliseconds(static_cast<long long>(*seconds * 1000 + 0.5));
}

void read_fault(const json::value& value, const std::string& where, std::string& error, std::vector<Fault>& faults) {
  Members m(value, where, error);
  Fault fault;
  fault.after = seconds_member(m, "afterSeconds", true);
  std::string kind;
  m.text("kind", kind);
  long long code = 0;
  m.integer("code", any_low, any_high, code);
  fault.code = static_cast<int>(code);
  m.text("farm", fault.farm);
  if (kind == "drop") {
    fault.kind = Fault::Kind::drop;
  } else if (kind == "restart") {
    fault.kind = Fault::Kind::restart;
    fault.down = seconds_member(m, "downSeconds", true);
  } else if (kind == "notice") {
    fault.kind = Fault::Kind::notice;
    if (!is_notice_code(fault.code)) m.fail("code", "must be 1100, 1101, 1102, 2103..2108, 2157 or 2158");
    if (fault.farm.empty()) fault.farm = std::string(default_farm(fault.code));
  } else {
    m.fail("kind", fmt::format("'{}' is not drop, restart or notice", kind));
  }
  faults.push_back(std::move(fault));
}

void read_symbol_set(Members& m, std::string_view key, std::set<std::string, std::less<>>& out) {
  std::vector<std::string> symbols;
  m.texts(key, symbols);
  out.insert(symbols.begin(), symbols.end());
}

void read_market_data(const json::value& value, std::string& error, MarketDataScript& market) {
  Members m(value, "marketData", error);
  m.millis("tickIntervalMs", market.tick_interval);
  if (const auto* refused = m.find("notSubscribed")) {
    Members symbols(*refused, m.place("notSubscribed"), error);
    symbols.each_member([&](std::string_view symbol, const json::value& code) {
      if (!code.is_int64() || (code.get_int64() != 354 && code.get_int64() != 10089)) {
        return symbols.fail(symbol, "must be 354 or 10089");
      }
      market.not_subscribed[std::string(symbol)] = static_cast<int>(code.get_int64());
    });
  }
  read_symbol_set(m, "noDelayedData", market.no_delayed_data);
  read_symbol_set(m, "closed", market.closed);
  if (const auto* paths = m.find("paths")) {
    Members symbols(*paths, m.place("paths"), error);
    symbols.each_member([&](std::string_view symbol, const json::value& path) {
      std::vector<double> prices;
      if (path.is_array()) {
        for (const auto& p : path.get_array()) {
          if (!p.is_number() || p.to_number<double>() <= 0) return symbols.fail(symbol, "must be a list of prices above 0");
          prices.push_back(p.to_number<double>());
        }
      }
      if (prices.empty()) return symbols.fail(symbol, "must be a list of prices above 0");
      market.paths[std::string(symbol)] = std::move(prices);
    });
  }
}

void read_notice(const json::value& value, const std::string& where, std::string& error,
                 std::vector<ConnectivityNotice>& notices) {
  Members m(value, where, error);
  ConnectivityNotice notice;
  m.millis("afterMs", notice.after);
  m.integer("code", any_low, any_high, notice.code);
  if (notice.code < 1100 || notice.code > 1102) m.fail("code", "must be 1100, 1101 or 1102");
  notices.push_back(notice);
}

void read_behaviour(const json::value& value, std::string& error, Behaviour& b) {
  Members m(value, "behaviour", error);
  m.flag("closeAfterHandshake", b.close_after_handshake);
  if (const auto* ids = m.find("clientIdInUse")) {
    if (!ids->is_array()) return m.fail("clientIdInUse", "must be a list of whole numbers");
    for (const auto& id : ids->get_array()) {
      if (!id.is_int64()) return m.fail("clientIdInUse", "must be a list of whole numbers");
      b.client_ids_in_use.insert(id.get_int64());
    }
  }
  if (const auto* errors = m.find("errors")) {
    Members requests(*errors, m.place("errors"), error);
    requests.each_member([&](std::string_view request, const json::value& v) {
      if (v.is_null()) return;  // an overlay can remove a default's error
      Members e(v, requests.place(request), error);
      ScriptedError scripted;
      e.integer("code", any_low, any_high, scripted.code);
      e.text("text", scripted.text);
      b.errors[std::string(request)] = std::move(scripted);
    });
  }
  std::vector<std::string> silent;
  m.texts("silent", silent);
  b.silent.insert(silent.begin(), silent.end());
}

Scenario read_scenario(const json::value& document, std::string& error) {
  Scenario s;
  Members top(document, "", error);
  top.integer("maxServerVersion", any_low, any_high, s.max_server_version);
  if (s.max_server_version < ver::lowest || s.max_server_version > ver::highest) {
    top.fail("maxServerVersion", fmt::format("must lie in {}..{}", ver::lowest, ver::highest));
  }
  top.text("connectionTime", s.connection_time);
  top.integer("nextValidId", any_low, any_high, s.next_valid_id);
  top.texts("managedAccounts", s.managed_accounts);
  top.each("symbols", [&](const json::value& v, const std::string& where) {
    read_contract(v, where, error, s.symbols.emplace_back());
  });
  top.each("positions", [&](const json::value& v, const std::string& where) {
    read_position(s, v, where, error, s.positions.emplace_back());
  });
  top.each("openOrders", [&](const json::value& v, const std::string& where) {
    read_order(s, v, where, error, s.open_orders.emplace_back());
  });
  if (const auto* summary = top.find("accountSummary")) read_account_summary(*summary, "accountSummary", error, s);
  if (const auto* pnl = top.find("pnl")) read_pnl(*pnl, "pnl", error, s);
  top.millis("pnlIntervalMs", s.pnl_interval);
  top.millis("pnlUpdateMs", s.pnl_update);
  if (s.pnl_update.count() < 1) top.fail("pnlUpdateMs", "must be at least 1");
  top.each("pnlTimeline", [&](const json::value& v, const std::string& where) { read_pnl_step(v, where, error, s); });
  std::stable_sort(s.pnl_timeline.begin(), s.pnl_timeline.end(),
                   [](const PnlStep& a, const PnlStep& b) { return a.after < b.after; });
  if (const auto* market = top.find("marketData")) read_market_data(*market, error, s.market_data);
  top.each("connectivity", [&](const json::value& v, const std::string& where) {
    read_notice(v, where, error, s.connectivity);
  });
  top.each("orderPushes", [&](const json::value& v, const std::string& where) {
    read_order_push(s, v, where, error, s.order_pushes);
  });
  top.each("positionPushes", [&](const json::value& v, const std::string& where) {
    read_position_push(s, v, where, error, s.position_pushes);
  });
  if (const auto* behaviour = top.find("behaviour")) read_behaviour(*behaviour, error, s.behaviour);
  top.each("faults", [&](const json::value& v, const std::string& where) { read_fault(v, where, error, s.faults); });
  std::stable_sort(s.faults.begin(), s.faults.end(), [](const Fault& a, const Fault& b) { return a.after < b.after; });
  return s;
}

}  // namespace

// Linear and case-sensitive; with duplicate symbols the first entry wins. The pointer refers into
// `symbols` and becomes invalid when that vector grows or the Scenario goes away. Returns null
// when nothing matches.
const Contract* Scenario::find_symbol(std::string_view symbol) const {
  for (const auto& c : symbols) {
    if (c.symbol == symbol) return &c;
  }
  return nullptr;
}

Expected<Scenario> load_scenario(std::string_view overlay_text) {
  auto document = sim_common::overlaid_scenario(default_scenario_text(), overlay_text);
  if (!document) return Failure{document.error()};
  std::string error;
  Scenario scenario = read_scenario(*document, error);
  if (!error.empty()) return Failure{"scenario: " + error};
  return scenario;
}

}  // namespace tws_sim
