// Order bodies of the wrong shape are refused as a whole, as the platform's request binding
// does: a missing or mistyped member, an unknown one, or a leg count other than one.
#include "sim/dxtrade/src/order_shape.hpp"

#include <initializer_list>

#include <boost/json/parse.hpp>
#include <fmt/format.h>

namespace dxtrade_sim {
namespace json = boost::json;
namespace {

enum class Kind { text, boolean, number, integer, array, object };

struct Member {
  std::string_view name;
  Kind kind;
  bool required;
};

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::text: return "a string";
    case Kind::boolean: return "a boolean";
    case Kind::number: return "a number";
    case Kind::integer: return "an integer";
    case Kind::array: return "a list";
    case Kind::object: return "an object";
  }
  return "";
}

bool has_kind(const json::value& v, Kind kind) {
  switch (kind) {
    case Kind::text: return v.is_string();
    case Kind::boolean: return v.is_bool();
    case Kind::number: return v.is_number();
    case Kind::integer: return v.is_int64() || v.is_uint64();
    case Kind::array: return v.is_array();
    case Kind::object: return v.is_object();
  }
  return false;
}

std::optional<std::string> object_problem(const json::object& o, std::initializer_list<Member> members,
                                          std::string_view where) {
  for (const auto& m : members) {
    const json::value* v = o.if_contains(m.name);
    if (v == nullptr) {
      if (m.required) return fmt::format("{}member `{}` is missing", where, m.name);
      continue;
    }
    if (!has_kind(*v, m.kind)) return fmt::format("{}member `{}` must be {}", where, m.name, kind_name(m.kind));
  }
  for (const auto& entry : o) {
    bool known = false;
    for (const auto& m : members) known = known || entry.key() == m.name;
    if (!known) return fmt::format("{}member `{}` is not part of an order", where, std::string_view(entry.key()));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> protection_shape_problem(const json::object& p, std::string_view where) {
  if (auto problem = object_problem(p,
                                    {{"fixedOffset", Kind::number, false},
                                     {"fixedPrice", Kind::number, false},
                                     {"orderType", Kind::text, true},
                                     {"priceFixed", Kind::boolean, true},
                                     {"quantityForProtection", Kind::number, true},
                                     {"removed", Kind::boolean, true}},
                                    where)) {
    return problem;
  }
  const std::string_view type = p.at("orderType").get_string();
  if (type != "STOP" && type != "LIMIT") return fmt::format("{}orderType must be STOP or LIMIT", where);
  if (!p.at("removed").get_bool() && !p.contains("fixedPrice")) return fmt::format("{}member `fixedPrice` is missing", where);
  return std::nullopt;
}

std::optional<std::string> order_shape_problem(std::string_view body) {
  boost::system::error_code ec;
  json::value v = json::parse(body, ec);
  if (ec) return fmt::format("the body is not JSON: {}", ec.message());
  if (!v.is_object()) return std::string("the body must be a JSON object");
  const json::object& order = v.get_object();
  if (auto problem = object_problem(order,
                                    {{"accountId", Kind::text, true},
                                     {"directExchange", Kind::boolean, true},
                                     {"legs", Kind::array, true},
                                     {"limitPrice", Kind::number, false},
                                     {"orderSide", Kind::text, true},
                                     {"orderType", Kind::text, true},
                                     {"quantity", Kind::number, true},
                                     {"requestId", Kind::text, true},
                                     {"route", Kind::text, false},
                                     {"stopLoss", Kind::object, false},
                                     {"stopPrice", Kind::number, false},
                                     {"takeProfit", Kind::object, false},
                                     {"timeInForce", Kind::text, true}},
                                    "")) {
    return problem;
  }
  const json::array& legs = order.at("legs").get_array();
  if (legs.size() != 1) return fmt::format("an order has exactly one leg, not {}", legs.size());
  if (!legs[0].is_object()) return std::string("legs[0] must be an object");
  if (auto problem = object_problem(legs[0].get_object(),
                                    {{"instrumentId", Kind::integer, false},
                                     {"positionEffect", Kind::text, true},
                                     {"ratioQuantity", Kind::integer, true},
                                     {"symbol", Kind::text, true}},
                                    "legs[0]: ")) {
    return problem;
  }
  for (const char* name : {"stopLoss", "takeProfit"}) {
    if (const json::value* p = order.if_contains(name)) {
      if (auto problem = protection_shape_problem(p->get_object(), fmt::format("{}: ", name))) return problem;
    }
  }
  if (!std::string_view(order.at("requestId").get_string()).starts_with("gwt-uid-")) {
    return std::string("requestId must have the form gwt-uid-NNNN-...");
  }
  return std::nullopt;
}

}  // namespace dxtrade_sim
