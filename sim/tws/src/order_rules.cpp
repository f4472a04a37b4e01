// The stand-in's order rules. A plain LMT order without a parent or OCA group never fills
// (clients and tests keep one working); every other type, and limits in a bracket or an
// OCA group, are worked against each quote.
#include "sim/tws/src/order_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace tws_sim {
namespace {

bool positive(const std::optional<double>& value) { return value && *value > 0; }

Refusal rejected(std::string_view reason) { return {201, fmt::format("Order rejected - reason:{}", reason)}; }

// Prices in whole cents, as the quotes are.
double cents(double price) { return std::round(price * 100) / 100; }

}  // namespace

bool is_stop_type(const std::string& t) { return t == "STP" || t == "STP LMT" || t == "TRAIL" || t == "TRAIL LIMIT"; }

std::optional<Refusal> incomplete_order(const PlaceOrderRequest& r) {
  const std::string& t = r.order_type;
  if ((t == "STP" || t == "STP LMT") && !positive(r.aux_price)) {
    return rejected(fmt::format("A {} order needs a stop price (auxPrice).", t));
  }
  if (t == "STP LMT" && !positive(r.limit_price)) return rejected("A STP LMT order needs a limit price.");
  if (t == "TRAIL" || t == "TRAIL LIMIT") {
    if (positive(r.aux_price) == positive(r.trailing_percent)) {
      return rejected(fmt::format("A {} order needs a trailing amount (auxPrice) or a trailing percent, not both.", t));
    }
    if (t == "TRAIL LIMIT" && !r.lmt_price_offset && !positive(r.limit_price)) {
      return rejected("A TRAIL LIMIT order needs a limit offset (lmtPriceOffset) or a limit price.");
    }
  }
  return std::nullopt;
}

namespace {

double trail_stop_from(const Order& o, double best) {
  const double distance = o.trailing_percent ? best * *o.trailing_percent / 100 : o.aux_price.value_or(0);
  return cents(o.action == "BUY" ? best + distance : best - distance);
}

}  // namespace

void retrail(Order& o) {
  if (o.trail_best) o.trail_stop_price = trail_stop_from(o, *o.trail_best);
}

void follow_trail(Order& o, const Quote& q) {
  const bool buy = o.action == "BUY";
  const double quoted = buy ? q.ask : q.bid;
  const double best = !o.trail_best ? quoted : buy ? std::min(*o.trail_best, quoted) : std::max(*o.trail_best, quoted);
  o.trail_best = best;
  const double candidate = trail_stop_from(o, best);
  if (!o.trail_stop_price) {
    o.trail_stop_price = candidate;
  } else {
    o.trail_stop_price = buy ? std::min(*o.trail_stop_price, candidate) : std::max(*o.trail_stop_price, candidate);
  }
}

bool reaches_stop(Order& o, const Quote& q) {
  if (o.triggered) return true;
  const bool trailing = o.order_type == "TRAIL" || o.order_type == "TRAIL LIMIT";
  if (trailing) follow_trail(o, q);
  const std::optional<double> stop = trailing ? o.trail_stop_price : o.aux_price;
  if (!stop) return false;
  const bool buy = o.action == "BUY";
  if (buy ? q.ask < *stop : q.bid > *stop) return false;
  o.triggered = true;
  if (o.order_type == "TRAIL LIMIT" && o.lmt_price_offset) {
    o.limit_price = cents(buy ? *stop + *o.lmt_price_offset : *stop - *o.lmt_price_offset);
  }
  return true;
}

std::optional<Fill> fill_on(const Order& o, const Quote& q) {
  const bool buy = o.action == "BUY";
  const double price = buy ? q.ask : q.bid;
  const double shown = buy ? q.ask_size : q.bid_size;
  const bool market = o.order_type == "MKT" || o.order_type == "STP" || o.order_type == "TRAIL";
  if (!market) {
    if (!o.limit_price) return std::nullopt;
    if (o.order_type == "LMT" && o.parent_id == 0 && o.oca_group.empty()) return std::nullopt;
    if (buy ? price > *o.limit_price : price < *o.limit_price) return std::nullopt;
  }
  const double quantity = std::min(o.remaining(), shown);
  if (quantity <= 0) return std::nullopt;
  return Fill{quantity, price};
}

}  // namespace tws_sim
