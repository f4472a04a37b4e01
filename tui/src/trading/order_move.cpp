// A move's arithmetic in whole ticks and increments, and its refusals.
#include "trading/order_move.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "broker/protection.hpp"
#include "trading/decimal_steps.hpp"
#include "trading/hotkey_order.hpp"

namespace vellix_tui {

namespace {

namespace types = vellix_core::types;
using types::OrderSide;
using types::OrderType;

std::optional<OrderType> type_of(const std::string& word) {
  if (auto type = types::parse_order_type(word)) return type;
  return types::order_type_from_tws(word);
}

// `value` moved by `count` steps, landing on a step; absent when exact decimals cannot say.
// One step at a time: count times the step as a double is not always the decimal it means
// (3 × 0.05 is 0.15000000000000002), and a move is a few hundred presses at the most.
std::optional<double> stepped(double value, long count, double step) {
  std::optional<double> at = value;
  const double one = count > 0 ? step : -step;
  const auto rounding = count > 0 ? StepRounding::down : StepRounding::up;
  for (long i = 0; i < std::labs(count) && at; ++i) at = sum_on_step(*at, one, step, rounding);
  return at;
}

std::string price_of(double value, std::optional<int> decimals) { return price_text(value, decimals); }

}  // namespace

vellix_core::BasicResult<MoveLevels, std::string> move_levels(const types::Order& order,
                                                               OrderRole role) {
  MoveLevels levels;
  const auto type = type_of(order.type.value_or(""));
  if (!type) return fmt::format("an order of type {} is not moved by keys", order.type.value_or("?"));
  if (*type == OrderType::Market) return std::string("a market order has no price to move");
  levels.type = *type;
  const auto side = types::parse_order_side(vellix_core::broker::order_side(order).value_or(""));
  if (!side) return std::string("its side is not known");
  levels.side = *side;
  const types::OrderLeg* leg = order.legs && !order.legs->empty() ? &order.legs->front() : nullptr;
  levels.limit = order.limitPrice ? order.limitPrice : (leg ? leg->price : std::nullopt);
  if (!types::needs_limit_price(*type) && *type != OrderType::TrailLimit) levels.limit.reset();
  levels.stop = types::needs_stop_price(*type) ? order.stopPrice : std::nullopt;
  levels.trail_amount = types::is_trailing(*type) ? order.trailingAmount : std::nullopt;
  levels.trail_percent = types::is_trailing(*type) ? order.trailingPercent : std::nullopt;
  const auto quantity = order.quantity ? order.quantity : (leg ? leg->quantity : std::nullopt);
  const auto filled = order.filledQuantity ? order.filledQuantity : (leg ? leg->filledQuantity : std::nullopt);
  levels.quantity = std::fabs(quantity.value_or(0));
  levels.filled = std::fabs(filled.value_or(0));
  levels.quantity_follows = role != OrderRole::free;
  if (types::needs_limit_price(*type) && !levels.limit) return std::string("its limit price is not known");
  if (types::needs_stop_price(*type) && !levels.stop) return std::string("its stop price is not known");
  return levels;
}

vellix_core::BasicResult<MoveLevels, std::string> apply_move(const MoveLevels& from, MoveStep step,
                                                             const MoveSteps& steps) {
  MoveLevels to = from;
  const auto moved = [&](std::optional<double>& price, const char* what) -> std::optional<std::string> {
    if (!price) return std::nullopt;
    const auto next = stepped(*price, step.ticks, steps.tick);
    if (!next) return fmt::format("its {} {} cannot move by {}", what, price_of(*price, steps.price_decimals),
                                  price_of(steps.tick, steps.price_decimals));
    if (*next <= 0) {
      return fmt::format("its {} would go to {}", what, price_of(*next, steps.price_decimals));
    }
    price = next;
    return std::nullopt;
  };
  if (step.ticks != 0) {
    if (types::is_trailing(from.type)) {
      if (!from.trail_amount) return std::string("it trails by a per cent, which has no tick");
      if (auto refused = moved(to.trail_amount, "trailing amount")) return *refused;
    } else {
      if (auto refused = moved(to.stop, "stop price")) return *refused;
      if (auto refused = moved(to.limit, "limit price")) return *refused;
    }
  }
  if (step.increments != 0) {
    if (from.quantity_follows) {
      return std::string("its quantity follows the position it belongs to");
    }
    const auto next = stepped(from.quantity, step.increments, steps.increment);
    if (!next) return fmt::format("its quantity {} cannot move by {}", quantity_words(from.quantity),
                                  quantity_words(steps.increment));
    if (*next <= 0) return std::string("its quantity would go to zero");
    if (*next <= from.filled) {
      return fmt::format("its quantity would go to {}, not above the {} already filled", quantity_words(*next),
                         quantity_words(from.filled));
    }
    to.quantity = *next;
  }
  return to;
}

types::OrderChange change_between(const MoveLevels& from, const MoveLevels& to) {
  types::OrderChange change;
  if (to.limit != from.limit) change.limit_price = to.limit;
  if (to.stop != from.stop) change.stop_price = to.stop;
  if (to.trail_amount != from.trail_amount) change.trail_amount = to.trail_amount;
  if (to.quantity != from.quantity) change.quantity = to.quantity;
  return change;
}

std::string change_words(const MoveLevels& from, const MoveLevels& to, std::optional<int> decimals) {
  std::vector<std::string> words;
  const auto price = [&](const char* what, std::optional<double> a, std::optional<double> b) {
    if (a && b && *a != *b) {
      words.push_back(fmt::format("{} {} \u2192 {}", what, price_of(*a, decimals), price_of(*b, decimals)));
    }
  };
  price("stop", from.stop, to.stop);
  price("limit", from.limit, to.limit);
  price("trail", from.trail_amount, to.trail_amount);
  if (from.quantity != to.quantity) {
    words.push_back(fmt::format("quantity {} \u2192 {}", quantity_words(from.quantity), quantity_words(to.quantity)));
  }
  return fmt::format("{}", fmt::join(words, ", "));
}

std::optional<std::string> marketable_refusal(const MoveLevels& moved,
                                              const std::optional<types::PriceQuote>& quote,
                                              const std::string& symbol, std::optional<int> decimals) {
  if (types::is_trailing(moved.type)) return std::nullopt;
  const bool buy = moved.side == OrderSide::Buy;
  const bool by_stop = types::needs_stop_price(moved.type);
  const auto level = by_stop ? moved.stop : moved.limit;
  if (!level) return std::nullopt;
  // A buy limit and a sell stop meet the market from below, the others from above; each is
  // measured against the side of the quote it would trade on or trigger by.
  const bool against_ask = buy;
  const auto market = quote ? (against_ask ? quote->ask : quote->bid) : std::nullopt;
  const char* side_word = against_ask ? "ask" : "bid";
  if (!market) return fmt::format("no {} for {}: nothing says it would not fill at once", side_word, symbol);
  const bool from_below = buy != by_stop;
  const bool crosses = from_below ? *level >= *market : *level <= *market;
  if (!crosses) return std::nullopt;
  return fmt::format("a {} {} at {} is at or {} the {} {} and would {} at once", buy ? "buy" : "sell",
                     by_stop ? "stop" : "limit", price_of(*level, decimals), from_below ? "above" : "below",
                     side_word, price_of(*market, decimals), by_stop ? "trigger" : "fill");
}

}  // namespace vellix_tui
