// Platform: order entry, order history, instruments, quote subscriptions and short locates.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

#include "sim/dxtrade/src/atmosphere.hpp"
#include "sim/dxtrade/src/order_shape.hpp"
#include "sim/dxtrade/src/platform.hpp"

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

std::optional<json::object> json_object_body(const HttpCall& call) {
  boost::system::error_code ec;
  json::value v = json::parse(call.body, ec);
  if (ec || !v.is_object()) return std::nullopt;
  return std::move(v.get_object());
}

Handled invalid_order(std::string_view description) {
  return {error_answer(422, "INVALID_ORDER", description), {}};
}

Handled bad_request(std::string_view code, std::string_view description) {
  return {error_answer(400, code, description), {}};
}

const json::value* member(const json::object& o, std::string_view key) {
  const json::value* v = o.if_contains(key);
  return (v == nullptr || v->is_null()) ? nullptr : v;
}

std::optional<std::string> text_member(const json::object& o, std::string_view key) {
  const json::value* v = member(o, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::optional<double> number_member(const json::object& o, std::string_view key) {
  const json::value* v = member(o, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->to_number<double>();
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

double cents(double d) { return std::round(d * 100.0) / 100.0; }

// A filled order moves the account's position in that symbol (and closes it at zero).
// The fill goes into the account's day P&L record too.
void apply_fill(AccountSetup& account, const json::object& instrument, double signed_quantity, double price,
                std::int64_t now, DayPnl& day) {
  std::string symbol(instrument.at("symbol").get_string());
  day.fill(symbol, signed_quantity, price);
  json::array& positions = account.positions;
  for (auto it = positions.begin(); it != positions.end(); ++it) {
    json::object& p = it->as_object();
    const json::value* key = p.if_contains("positionKey");
    bool same = (p.contains("symbol") && p.at("symbol") == json::value(symbol)) ||
                (key != nullptr && key->is_object() && key->as_object().contains("instrumentId") &&
                 key->at("instrumentId") == instrument.at("id"));
    if (!same) continue;
    double quantity = (p.contains("quantity") && p.at("quantity").is_number() ? p.at("quantity").to_number<double>() : 0.0) +
                      signed_quantity;
    if (quantity == 0.0) {
      positions.erase(it);
      return;
    }
    double cost = (p.contains("cost") && p.at("cost").is_number() ? p.at("cost").to_number<double>() : 0.0) +
                  signed_quantity * price;
    p["quantity"] = quantity;
    p["cost"] = cents(cost);
    p["openCost"] = cents(cost);
    p["costBasis"] = cents(cost / quantity);
    p["modifiedTime"] = now;
    return;
  }
  std::string code = fmt::format("P-{}-{}", account.id, account_text(instrument.at("id")));
  positions.push_back(json::object{{"uid", "pos-" + code.substr(2)},
                                   {"accountId", account.id},
                                   {"positionKey", json::object{{"instrumentId", instrument.at("id")}, {"positionCode", code}}},
                                   {"quantity", signed_quantity},
                                   {"cost", cents(signed_quantity * price)},
                                   {"costBasis", price},
                                   {"openCost", cents(signed_quantity * price)},
                                   {"marginRate", 0.25},
                                   {"time", now},
                                   {"modifiedTime", now},
                                   {"userLogin", "demo"},
                                   {"takeProfit", nullptr},
                                   {"stopLoss", nullptr},
                                   {"symbol", symbol}});
}

json::object* position_of(AccountSetup& account, const json::object& instrument) {
  for (auto& p : account.positions) {
    json::object& position = p.as_object();
    const json::value* key = position.if_contains("positionKey");
    if ((position.contains("symbol") && position.at("symbol") == instrument.at("symbol")) ||
        (key != nullptr && key->is_object() && key->as_object().contains("instrumentId") &&
         key->at("instrumentId") == instrument.at("id"))) {
      return &position;
    }
  }
  return nullptr;
}

// A filled order's stop loss and take profit become its position's.
// `min_distance`: a protection nearer than that to the fill price is dropped.
void attach_protections(AccountSetup& account, const json::object& order, const json::object& instrument,
                        double fill_price, double min_distance) {
  json::object* position = position_of(account, instrument);
  if (position == nullptr) return;
  for (const char* name : {"stopLoss", "takeProfit"}) {
    const json::value* p = order.if_contains(name);
    if (p == nullptr || !p->is_object() || (p->as_object().contains("removed") && p->at("removed") == json::value(true))) {
      continue;
    }
    const json::value* fixed = p->as_object().if_contains("fixedPrice");
    if (fixed != nullptr && fixed->is_number() && std::fabs(fixed->to_number<double>() - fill_price) < min_distance) {
      continue;
    }
    (*position)[name] = *p;
  }
}

// A resting order fills in full at `price`: it turns COMPLETED, moves the position and hands
// the position its protections.
void fill_order(AccountSetup& account, json::object& order, const json::object& instrument, double price,
                std::int64_t now, double min_distance, DayPnl& day) {
  const double quantity = number_member(order, "quantity").value_or(0.0);
  const double size = std::fabs(quantity);
  order["status"] = "COMPLETED";
  order["finalStatus"] = true;
  order["filledQuantity"] = size;
  order["remainingQuantity"] = 0.0;
  order["averagePrice"] = price;
  order["lastFillTime"] = now;
  order["modifiedTime"] = now;
  if (auto* legs = order.if_contains("legs"); legs && legs->is_array()) {
    for (auto& leg : legs->get_array()) {
      if (!leg.is_object()) continue;
      leg.get_object()["filledQuantity"] = size;
      leg.get_object()["remainingQuantity"] = 0.0;
      leg.get_object()["averagePrice"] = price;
    }
  }
  apply_fill(account, instrument, quantity, price, now, day);
  attach_protections(account, order, instrument, price, min_distance);
}

std::string orders_frame(const AccountSetup& a) { return envelope_frame("ORDERS", a.account.at("id"), a.orders); }
std::string positions_frame(const AccountSetup& a) { return envelope_frame("POSITIONS", a.account.at("id"), a.positions); }

}  // namespace

const json::object* Platform::instrument(std::string_view symbol) const {
  for (const auto& i : scenario_.instruments) {
    if (i.is_object() && i.as_object().contains("symbol") && i.at("symbol") == json::value(symbol)) return &i.as_object();
  }
  return nullptr;
}

Handled Platform::prospective_metrics(const HttpCall& call) {
  if (auto problem = order_shape_problem(call.body)) return invalid_order(*problem);
  auto order = json_object_body(call);
  double quantity = std::fabs(number_member(*order, "quantity").value_or(0.0));
  double price = number_member(*order, "limitPrice").value_or(0.0);
  if (price == 0.0) {
    if (const auto* legs = member(*order, "legs"); legs && legs->is_array() && !legs->get_array().empty() &&
                                                    legs->get_array()[0].is_object()) {
      auto symbol = text_member(legs->get_array()[0].get_object(), "symbol");
      price = symbol ? market_.ask(*symbol).value_or(0.0) : 0.0;
    }
  }
  double notional = cents(quantity * price);
  return {json_answer(200, json::object{{"initialMargin", cents(notional * 0.25)},
                                        {"maintenanceMargin", cents(notional * 0.2)},
                                        {"commission", 0.0},
                                        {"notional", notional}}),
          {}};
}

Handled Platform::place_order(const std::string& session, const HttpCall& call) {
  if (auto problem = order_shape_problem(call.body)) return invalid_order(*problem);
  auto order = json_object_body(call);
  auto account_id = text_member(*order, "accountId");
  AccountSetup* a = account_id ? account(*account_id) : nullptr;
  if (a == nullptr) return bad_request("ACCOUNT_NOT_FOUND", fmt::format("No account {}", account_id.value_or("")));
  const json::value* legs = member(*order, "legs");
  if (legs == nullptr || !legs->is_array() || legs->get_array().size() != 1 || !legs->get_array()[0].is_object()) {
    return bad_request("INVALID_LEGS", "An order needs exactly one leg");
  }
  const json::object& leg = legs->get_array()[0].get_object();
  auto symbol = text_member(leg, "symbol");
  const json::object* inst = symbol ? instrument(*symbol) : nullptr;
  if (inst == nullptr) return bad_request("INSTRUMENT_NOT_FOUND", fmt::format("Unknown symbol {}", symbol.value_or("")));
  auto type = text_member(*order, "orderType").value_or("");
  if (type.find("TRAILING") != std::string::npos) {
    return bad_request("INVALID_ORDER_TYPE", fmt::format("Trailing orders are not accepted: {}", type));
  }
  if (type != "MARKET" && type != "LIMIT" && type != "STOP" && type != "STOP_LIMIT") {
    return bad_request("INVALID_ORDER_TYPE", fmt::format("Unknown order type {}", type));
  }
  auto quantity = number_member(*order, "quantity");
  if (!quantity || *quantity == 0.0 || !std::isfinite(*quantity)) return bad_request("INVALID_QUANTITY", "Quantity must be a non-zero number");
  auto limit = number_member(*order, "limitPrice");
  if ((type == "LIMIT" || type == "STOP_LIMIT") && (!limit || *limit <= 0.0)) {
    return bad_request("INVALID_PRICE", "A limit order needs a positive limitPrice");
  }
  auto stop = number_member(*order, "stopPrice");
  if ((type == "STOP" || type == "STOP_LIMIT") && (!stop || *stop <= 0.0)) {
    return bad_request("INVALID_PRICE", "A stop order needs a positive stopPrice");
  }
  auto route = text_member(*order, "route");
  if (!route && !a->routes.contains("STOCK")) {
    return {error_answer(422, "ROUTE_NOT_SET", "No route given and no default STOCK route for the account"), {}};
  }

  std::int64_t now = now_ms();
  std::int64_t id = next_order_id_++;
  bool market = type == "MARKET";
  double fill_price = market ? (*quantity > 0 ? market_.ask(*symbol) : market_.bid(*symbol)).value_or(100.0) : 0.0;
  double size = std::fabs(*quantity);
  json::value price = limit ? json::value(*limit) : json::value(nullptr);
  json::value average = market ? json::value(fill_price) : json::value(nullptr);
  json::object wire{
      {"orderId", id},
      {"orderCode", fmt::format("DX-{}", id)},
      {"version", 1},
      {"clientOrderId", text_member(*order, "requestId").value_or("")},
      {"actionCode", "NEW"},
      {"legCount", 1},
      {"type", type},
      {"status", market ? "COMPLETED" : "WORKING"},
      {"finalStatus", market},
      {"legs", json::array{json::object{{"instrument", *symbol},
                                        {"positionEffect", text_member(leg, "positionEffect").value_or("OPENING")},
                                        {"price", price},
                                        {"legRatio", 1},
                                        {"quantity", *quantity},
                                        {"filledQuantity", market ? size : 0.0},
                                        {"remainingQuantity", market ? 0.0 : size},
                                        {"averagePrice", average}}}},
      {"orderChainId", id},
      {"quantity", *quantity},
      {"limitPrice", price},
      {"averagePrice", average},
      {"filledQuantity", market ? size : 0.0},
      {"remainingQuantity", market ? 0.0 : size},
      {"timeInForce", text_member(*order, "timeInForce").value_or("DAY")},
      {"instruments", json::object{{*symbol, json::object{{"id", inst->at("id")}, {"symbol", *symbol}}}}},
      {"createdTime", now},
      {"modifiedTime", now}};
  if (market) wire["lastFillTime"] = now;
  if (stop) wire["stopPrice"] = *stop;
  for (const char* name : {"stopLoss", "takeProfit"}) {
    if (const json::value* p = member(*order, name)) wire[name] = *p;
  }
  a->orders.push_back(wire);
  market_.start_path(*symbol);

  Handled out{json_answer(200, json::object{{"orderId", id}, {"orderChainId", id}, {"requestId", wire.at("clientOrderId")}}), {}};
  out.pushes.push_back({"", orders_frame(*a), {}});
  if (market) {
    apply_fill(*a, *inst, *quantity, fill_price, now, day_pnl(*a));
    attach_protections(*a, a->orders.back().as_object(), *inst, fill_price, scenario_.min_protection_distance);
    out.pushes.push_back({"", positions_frame(*a), {}});
  }
  (void)session;
  return out;
}

Handled Platform::cancel_order(const HttpCall& call, CancelMode mode) {
  auto account_id = call.query_param("accountId");
  auto chain = call.query_param("orderChainId");
  AccountSetup* a = account_id ? account(*account_id) : nullptr;
  if (a == nullptr) return bad_request("ACCOUNT_NOT_FOUND", fmt::format("No account {}", account_id.value_or("")));
  for (auto& o : a->orders) {
    json::object& order = o.as_object();
    if (!order.contains("orderChainId") || account_text(order.at("orderChainId")) != chain.value_or("")) continue;
    if (order.contains("finalStatus") && order.at("finalStatus") == json::value(true)) {
      return bad_request("ORDER_FINAL", fmt::format("Order {} is already final", *chain));
    }
    if (mode == CancelMode::fill_instead) {
      // The fill won the race: a limit at its limit, anything else at the touch.
      const json::value* legs = member(order, "legs");
      const std::string symbol = legs && legs->is_array() && !legs->get_array().empty() && legs->get_array()[0].is_object()
                                     ? text_member(legs->get_array()[0].get_object(), "instrument").value_or("")
                                     : std::string();
      const json::object* inst = instrument(symbol);
      if (inst != nullptr) {
        const bool buy = number_member(order, "quantity").value_or(0.0) > 0;
        const double price = number_member(order, "limitPrice")
                                 .value_or((buy ? market_.ask(symbol) : market_.bid(symbol)).value_or(100.0));
        order["version"] = (order.contains("version") && order.at("version").is_int64() ? order.at("version").get_int64() : 0) + 1;
        fill_order(*a, order, *inst, price, now_ms(), scenario_.min_protection_distance, day_pnl(*a));
        return {error_answer(400, "ORDER_FINAL", fmt::format("Order {} is already final", *chain)),
                {{"", orders_frame(*a), {}}, {"", positions_frame(*a), {}}}};
      }
    }
    json::object taken{{"orderChainId", order.at("orderChainId")}, {"status", "CANCELED"}};
    // Taken, and then lost on the platform's side: the order keeps working and nobody hears.
    if (mode == CancelMode::swallow) return {json_answer(200, taken), {}};
    order["status"] = "CANCELED";
    order["finalStatus"] = true;
    order["actionCode"] = "CANCEL";
    order["version"] = (order.contains("version") && order.at("version").is_int64() ? order.at("version").get_int64() : 0) + 1;
    order["remainingQuantity"] = 0.0;
    order["modifiedTime"] = now_ms();
    if (auto* legs = order.if_contains("legs"); legs && legs->is_array()) {
      for (auto& leg : legs->get_array()) {
        if (leg.is_object()) leg.get_object()["remainingQuantity"] = 0.0;
      }
    }
    return {json_answer(200, taken), {{"", orders_frame(*a), {}}}};
  }
  return bad_request("ORDER_NOT_FOUND", fmt::format("No order chain {}", chain.value_or("")));
}

Handled Platform::close_position(const std::string& session, const HttpCall& call) {
  auto body = json_object_body(call);
  const json::value* key = body ? member(*body, "positionKey") : nullptr;
  if (key == nullptr || !key->is_object()) return bad_request("BAD_REQUEST", "Expected {\"positionKey\":{..}}");
  auto account_id = text_member(key->get_object(), "accountId").value_or(current_account(session));
  auto code = text_member(key->get_object(), "positionCode").value_or("");
  AccountSetup* a = account(account_id);
  if (a == nullptr) return bad_request("ACCOUNT_NOT_FOUND", fmt::format("No account {}", account_id));
  for (const auto& p : a->positions) {
    const json::object& position = p.as_object();
    const json::value* pk = position.if_contains("positionKey");
    if (pk == nullptr || !pk->is_object() || text_member(pk->get_object(), "positionCode") != code) continue;
    std::string symbol = text_member(position, "symbol").value_or("");
    const json::object* inst = nullptr;
    for (const auto& i : scenario_.instruments) {
      if (i.is_object() && pk->get_object().contains("instrumentId") && i.as_object().contains("id") &&
          i.at("id") == pk->at("instrumentId")) {
        inst = &i.as_object();
      }
    }
    if (inst == nullptr && !symbol.empty()) inst = instrument(symbol);
    if (inst == nullptr) return bad_request("INSTRUMENT_NOT_FOUND", "The position's instrument is unknown");
    symbol = std::string(inst->at("symbol").get_string());
    double quantity = -number_member(position, "quantity").value_or(0.0);
    std::int64_t now = now_ms();
    std::int64_t id = next_order_id_++;
    double price = (quantity > 0 ? market_.ask(symbol) : market_.bid(symbol)).value_or(100.0);
    a->orders.push_back(json::object{
        {"orderId", id}, {"orderCode", fmt::format("DX-{}", id)}, {"version", 1},
        {"clientOrderId", text_member(*body, "requestId").value_or("")}, {"actionCode", "NEW"}, {"legCount", 1},
        {"type", "MARKET"}, {"status", "COMPLETED"}, {"finalStatus", true},
        {"legs", json::array{json::object{{"instrument", symbol}, {"positionEffect", "CLOSING"}, {"price", nullptr},
                                          {"legRatio", 1}, {"quantity", quantity}, {"filledQuantity", std::fabs(quantity)},
                                          {"remainingQuantity", 0.0}, {"averagePrice", price}}}},
        {"orderChainId", id}, {"quantity", quantity}, {"limitPrice", nullptr}, {"averagePrice", price},
        {"filledQuantity", std::fabs(quantity)}, {"remainingQuantity", 0.0}, {"timeInForce", "DAY"},
        {"instruments", json::object{{symbol, json::object{{"id", inst->at("id")}, {"symbol", symbol}}}}},
        {"createdTime", now}, {"modifiedTime", now}, {"lastFillTime", now}});
    apply_fill(*a, *inst, quantity, price, now, day_pnl(*a));
    return {json_answer(200, json::object{{"orderId", id}}),
            {{"", orders_frame(*a), {}}, {"", positions_frame(*a), {}}}};
  }
  return bad_request("POSITION_NOT_FOUND", fmt::format("No position {}", code));
}

void Platform::market_fill(AccountSetup& a, const json::object& inst, double quantity, std::string_view effect,
                           std::int64_t now) {
  const std::string symbol(inst.at("symbol").get_string());
  const double price = (quantity > 0 ? market_.ask(symbol) : market_.bid(symbol)).value_or(100.0);
  const std::int64_t id = next_order_id_++;
  a.orders.push_back(json::object{
      {"orderId", id}, {"orderCode", fmt::format("DX-{}", id)}, {"version", 1},
      {"clientOrderId", fmt::format("protection-{}", id)}, {"actionCode", "NEW"}, {"legCount", 1},
      {"type", "MARKET"}, {"status", "COMPLETED"}, {"finalStatus", true},
      {"legs", json::array{json::object{{"instrument", symbol}, {"positionEffect", effect}, {"price", nullptr},
                                        {"legRatio", 1}, {"quantity", quantity}, {"filledQuantity", std::fabs(quantity)},
                                        {"remainingQuantity", 0.0}, {"averagePrice", price}}}},
      {"orderChainId", id}, {"quantity", quantity}, {"limitPrice", nullptr}, {"averagePrice", price},
      {"filledQuantity", std::fabs(quantity)}, {"remainingQuantity", 0.0}, {"timeInForce", "GTC"},
      {"instruments", json::object{{symbol, json::object{{"id", inst.at("id")}, {"symbol", symbol}}}}},
      {"createdTime", now}, {"modifiedTime", now}, {"lastFillTime", now}});
  apply_fill(a, inst, quantity, price, now, day_pnl(a));
}

std::vector<PushOut> Platform::work_orders() {
  std::vector<PushOut> pushes;
  const std::int64_t now = now_ms();
  for (auto& a : scenario_.accounts) {
    bool orders_moved = false;
    bool positions_moved = false;
    // Stops and triggered stop-limits; the list may grow while it is worked, so by index.
    for (std::size_t i = 0; i < a.orders.size(); ++i) {
      json::object& order = a.orders[i].as_object();
      const std::string type = text_member(order, "type").value_or("");
      if (order.at("status") != json::value("WORKING") || (type != "STOP" && type != "STOP_LIMIT")) continue;
      const std::string symbol = [&] {
        const json::value* legs = member(order, "legs");
        return legs && legs->is_array() && !legs->get_array().empty() && legs->get_array()[0].is_object()
                   ? text_member(legs->get_array()[0].get_object(), "instrument").value_or("")
                   : std::string();
      }();
      const json::object* inst = instrument(symbol);
      if (inst == nullptr) continue;
      const double quantity = number_member(order, "quantity").value_or(0.0);
      const bool buy = quantity > 0;
      const auto bid = market_.bid(symbol);
      const auto ask = market_.ask(symbol);
      if (!bid || !ask) continue;
      const double stop = number_member(order, "stopPrice").value_or(0.0);
      const bool triggered = order.contains("triggered") && order.at("triggered") == json::value(true);
      if (!triggered && !(buy ? *ask >= stop : *bid <= stop)) continue;
      double price = buy ? *ask : *bid;
      if (type == "STOP_LIMIT") {
        // Triggered, it rests as a limit until the market reaches the limit.
        const double limit = number_member(order, "limitPrice").value_or(0.0);
        if (!triggered) {
          order["triggered"] = true;
          orders_moved = true;
        }
        if (buy ? *ask > limit : *bid < limit) continue;
      }
      fill_order(a, order, *inst, price, now, scenario_.min_protection_distance, day_pnl(a));
      orders_moved = positions_moved = true;
    }
    // Protections: a long's stop loss is hit when the bid falls to it, its take profit when
    // the bid rises to it; a short's on the ask, the other way round.
    for (std::size_t i = 0; i < a.positions.size();) {
      json::object& position = a.positions[i].as_object();
      const std::string symbol = text_member(position, "symbol").value_or("");
      const json::object* inst = instrument(symbol);
      const double held = number_member(position, "quantity").value_or(0.0);
      const auto bid = market_.bid(symbol);
      const auto ask = market_.ask(symbol);
      const auto level = [&](const char* name) -> std::optional<double> {
        const json::value* p = member(position, name);
        return p && p->is_object() ? number_member(p->get_object(), "fixedPrice") : std::nullopt;
      };
      const auto sl = level("stopLoss");
      const auto tp = level("takeProfit");
      bool hit = false;
      if (inst != nullptr && bid && ask && held != 0.0) {
        if (held > 0) hit = (sl && *bid <= *sl) || (tp && *bid >= *tp);
        if (held < 0) hit = (sl && *ask >= *sl) || (tp && *ask <= *tp);
      }
      if (!hit) {
        ++i;
        continue;
      }
      const std::size_t before = a.positions.size();
      market_fill(a, *inst, -held, "CLOSING", now);
      orders_moved = positions_moved = true;
      if (a.positions.size() == before) ++i;
    }
    if (orders_moved) pushes.push_back({"", orders_frame(a), {}});
    if (positions_moved) pushes.push_back({"", positions_frame(a), {}});
  }
  return pushes;
}

Handled Platform::set_protections(const std::string& session, const HttpCall& call) {
  auto body = json_object_body(call);
  const json::value* key = body ? member(*body, "positionKey") : nullptr;
  const json::value* list = body ? member(*body, "protectionOrders") : nullptr;
  if (key == nullptr || !key->is_object() || list == nullptr || !list->is_array() || body->size() != 2) {
    return invalid_order("Expected {\"positionKey\":{..},\"protectionOrders\":[..]}");
  }
  const json::object& k = key->get_object();
  if (!k.contains("instrumentId") || !(k.at("instrumentId").is_int64() || k.at("instrumentId").is_uint64()) ||
      !text_member(k, "positionCode") || k.size() != 2) {
    return invalid_order("positionKey must be {\"instrumentId\":<integer>,\"positionCode\":<text>}");
  }
  for (const auto& p : list->get_array()) {
    if (!p.is_object()) return invalid_order("protectionOrders holds objects only");
    if (auto problem = protection_shape_problem(p.get_object(), "protectionOrders: ")) return invalid_order(*problem);
  }
  AccountSetup* a = account(current_account(session));
  if (a == nullptr) return bad_request("ACCOUNT_NOT_FOUND", "No current account");
  const std::string code = *text_member(k, "positionCode");
  for (auto& p : a->positions) {
    json::object& position = p.as_object();
    const json::value* pk = position.if_contains("positionKey");
    if (pk == nullptr || !pk->is_object() || text_member(pk->get_object(), "positionCode") != code) continue;
    for (const auto& protection : list->get_array()) {
      const json::object& o = protection.get_object();
      const char* name = o.at("orderType") == json::value("STOP") ? "stopLoss" : "takeProfit";
      if (o.at("removed").get_bool()) {
        position[name] = nullptr;
      } else {
        position[name] = o;
      }
    }
    position["modifiedTime"] = now_ms();
    market_.start_path(text_member(position, "symbol").value_or(""));
    return {json_answer(200, json::object{{"positionCode", code}}), {{"", positions_frame(*a), {}}}};
  }
  return bad_request("POSITION_NOT_FOUND", fmt::format("No position {}", code));
}

Handled Platform::order_history(const std::string& session, const HttpCall& call) {
  auto from = parse_int(call.query_param("from").value_or(""));
  auto to = parse_int(call.query_param("to").value_or(""));
  if (!from || !to) return bad_request("BAD_REQUEST", "from and to must be epoch milliseconds");
  AccountSetup* a = account(current_account(session));
  Handled out{json_answer(200, json::object{}), {}};
  if (a == nullptr) return out;
  // The orders created within the window, history first, answered on the push channel only;
  // an empty window (or one that starts after it ends) pushes an empty list.
  json::array orders;
  auto in_window = [&](const json::value& o) {
    const auto t = o.is_object() ? number_member(o.get_object(), "createdTime") : std::nullopt;
    return t && *t >= static_cast<double>(*from) && *t <= static_cast<double>(*to);
  };
  for (const auto& o : a->history) {
    if (in_window(o)) orders.push_back(o);
  }
  for (const auto& o : a->orders) {
    if (in_window(o)) orders.push_back(o);
  }
  out.pushes.push_back({session, envelope_frame("ORDERS", a->account.at("id"), orders), {}});
  return out;
}

Handled Platform::suggest(const HttpCall& call) {
  std::string text = call.query_param("text").value_or("");
  auto upper = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return s;
  };
  std::string wanted = upper(text);
  json::array suggests;
  for (const auto& i : scenario_.instruments) {
    if (!i.is_object()) continue;
    const json::object& o = i.get_object();
    std::string symbol = upper(text_member(o, "symbol").value_or(""));
    std::string description = upper(text_member(o, "description").value_or(""));
    if (wanted.empty() || (symbol.rfind(wanted, 0) != 0 && description.find(wanted) == std::string::npos)) continue;
    suggests.push_back(json::object{{"id", o.contains("id") ? o.at("id") : json::value(nullptr)},
                                    {"name", o.contains("symbol") ? o.at("symbol") : json::value(nullptr)},
                                    {"description", o.contains("description") ? o.at("description") : json::value(nullptr)},
                                    {"type", o.contains("type") ? o.at("type") : json::value(nullptr)}});
  }
  return {json_answer(200, json::object{{"suggests", std::move(suggests)}}), {}};
}

Handled Platform::instrument_info(const HttpCall& call) {
  std::string symbol = call.query_param("symbol").value_or("");
  const json::object* inst = instrument(symbol);
  if (inst == nullptr) return {error_answer(404, "INSTRUMENT_NOT_FOUND", fmt::format("Unknown symbol {}", symbol)), {}};
  return {json_answer(200, *inst), {}};
}

Handled Platform::subscribe_instruments(const std::string& session, const HttpCall& call) {
  auto body = json_object_body(call);
  const json::value* list = body ? member(*body, "instruments") : nullptr;
  if (list == nullptr || !list->is_array()) return bad_request("BAD_REQUEST", "Expected {\"instruments\":[..]}");
  json::array found;
  for (const auto& s : list->get_array()) {
    if (s.is_string()) {
      if (const json::object* inst = instrument(s.get_string())) found.push_back(*inst);
    }
  }
  Handled out{json_answer(200, json::object{{"subscribed", found.size()}}), {}};
  if (!found.empty()) out.pushes.push_back({session, envelope_frame("INSTRUMENTS", nullptr, found), {}});
  return out;
}

Handled Platform::subscribe_quotes(const std::string& session, const HttpCall& call) {
  auto body = json_object_body(call);
  const json::value* add = body ? member(*body, "symbolsToAdd") : nullptr;
  const json::value* remove = body ? member(*body, "symbolsToRemove") : nullptr;
  if ((add != nullptr && !add->is_array()) || (remove != nullptr && !remove->is_array()) || !body) {
    return bad_request("BAD_REQUEST", "Expected {\"symbolsToAdd\":[..],\"symbolsToRemove\":[..]}");
  }
  std::vector<std::string>& subscribed = sessions_.at(session).quotes;
  std::vector<std::string> added;
  if (add != nullptr) {
    for (const auto& s : add->get_array()) {
      if (!s.is_string()) continue;
      std::string symbol(s.get_string());
      market_.watch(symbol);
      added.push_back(symbol);
      if (std::find(subscribed.begin(), subscribed.end(), symbol) == subscribed.end()) subscribed.push_back(symbol);
    }
  }
  if (remove != nullptr) {
    for (const auto& s : remove->get_array()) {
      if (!s.is_string()) continue;
      subscribed.erase(std::remove(subscribed.begin(), subscribed.end(), std::string_view(s.get_string())),
                       subscribed.end());
    }
  }
  Handled out{json_answer(200, json::object{}), {}};
  if (!added.empty()) out.pushes.push_back({session, envelope_frame("QUOTE", nullptr, market_.snapshot(added, now_ms())), {}});
  return out;
}

Handled Platform::short_locate(const std::string& session, const HttpCall& call, std::string_view action) {
  std::string account_id = call.query_param("accountId").value_or("");
  AccountSetup* a = account(account_id);
  if (a == nullptr) return bad_request("ACCOUNT_NOT_FOUND", fmt::format("No account {}", account_id));
  auto push_orders = [&](const json::object& wire, std::chrono::milliseconds delay) {
    return PushOut{session, envelope_frame("SHORT_LOCATE_ORDER", a->account.at("id"), json::array{wire}), delay};
  };

  if (action == "issue") {
    auto symbol = call.query_param("symbol");
    auto quantity = parse_int(call.query_param("quantity").value_or(""));
    if (!symbol || symbol->empty() || !quantity || *quantity <= 0) {
      return bad_request("BAD_REQUEST", "symbol and a positive quantity are required");
    }
    std::int64_t now = now_ms();
    std::int64_t id = next_locate_id_++;
    std::string provider = scenario_.short_locate_destinations.empty() ? "HTB-DESK" : scenario_.short_locate_destinations.front();
    json::object inquiry{{"orderId", id}, {"accountId", a->id},
                         {"accountCode", a->account.contains("accountCode") ? a->account.at("accountCode") : json::value("")},
                         {"createdTime", now}, {"state", "PRICE_INQUIRED"}, {"symbol", *symbol},
                         {"requestedQuantity", *quantity}, {"offerQuantity", 0}, {"filledQuantity", 0},
                         {"offerPrice", 0.0}, {"fillPrice", 0.0}, {"totalPrice", 0.0}, {"provider", provider},
                         {"expiresIn", 0}, {"rejectReason", nullptr}};
    json::object offer = inquiry;
    offer["state"] = "LOCATE_OFFER_RECEIVED";
    offer["offerQuantity"] = *quantity;
    offer["offerPrice"] = 0.02;
    offer["totalPrice"] = cents(static_cast<double>(*quantity) * 0.02);
    offer["expiresIn"] = now + 60'000;
    locates_.push_back(offer);
    return {json_answer(200, json::object{{"orderId", id}}),
            {push_orders(inquiry, {}), push_orders(offer, std::chrono::milliseconds(1500))}};
  }

  std::string id = call.query_param(action == "accept" ? "shortLocateOrderId" : "locateId").value_or("");
  for (auto& locate : locates_) {
    if (account_text(locate.at("orderId")) != id) continue;
    if (locate.at("state") != json::value("LOCATE_OFFER_RECEIVED")) {
      return bad_request("LOCATE_NOT_OFFERED", fmt::format("Short locate {} has no open offer", id));
    }
    if (action == "accept") {
      locate["state"] = "LOCATE_FILLED";
      locate["filledQuantity"] = locate.at("offerQuantity");
      locate["fillPrice"] = locate.at("offerPrice");
      return {json_answer(200, json::object{}), {push_orders(locate, {})}};
    }
    locate["state"] = "DECLINED";
    // Declines come back in the other push dialect, the single-update one.
    json::object update{{"id", id}, {"symbol", locate.at("symbol")}, {"requestedQuantity", locate.at("requestedQuantity")},
                        {"destination", locate.at("provider")}, {"status", "DECLINED"},
                        {"createdTime", locate.at("createdTime")}, {"message", "Declined by user"}};
    return {json_answer(200, json::object{}),
            {{session, envelope_frame("SHORT_LOCATE_UPDATE", a->account.at("id"), update), {}}}};
  }
  return bad_request("LOCATE_NOT_FOUND", fmt::format("No short locate {}", id));
}

}  // namespace dxtrade_sim
