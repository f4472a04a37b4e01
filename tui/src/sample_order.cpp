// Prices in whole ticks, up for a buy and down for a sell; a price already on a tick (within
// binary noise) stays.
#include "sample_order.hpp"

#include <cmath>

#include <fmt/format.h>

namespace vellix_tui {

namespace {

enum class Rounding { up, down };

double on_tick(double price, double tick, Rounding rounding) {
  const double ticks = price / tick;
  const double nearest = std::round(ticks);
  if (std::fabs(ticks - nearest) < 1e-6) return nearest * tick;
  return (rounding == Rounding::up ? std::ceil(ticks) : std::floor(ticks)) * tick;
}

std::string order_text(std::string_view side, double quantity, const SampleMarket& market,
                       std::optional<double> limit) {
  if (!limit) {
    return fmt::format("{} {} {} MARKET on {}", side, quantity, market.symbol, market.account);
  }
  return fmt::format("{} {} {} LIMIT {:.2f} on {}", side, quantity, market.symbol, *limit,
                     market.account);
}

}  // namespace

std::string sample_order(const Binding& binding, const SampleMarket& market) {
  const double quantity = binding.quantity.value_or(0);
  const std::string_view closing_side = market.position > 0 ? "SELL" : "BUY";
  switch (binding.action) {
    case HotkeyAction::limit_buy:
      return order_text("BUY", quantity, market,
                        on_tick(market.ask + binding.price_offset, market.tick, Rounding::up));
    case HotkeyAction::limit_sell:
      return order_text("SELL", quantity, market,
                        on_tick(market.bid - binding.price_offset, market.tick, Rounding::down));
    case HotkeyAction::market_buy: return order_text("BUY", quantity, market, std::nullopt);
    case HotkeyAction::market_sell: return order_text("SELL", quantity, market, std::nullopt);
    case HotkeyAction::close_position:
      return order_text(closing_side, std::fabs(market.position), market, std::nullopt);
    case HotkeyAction::close_half: {
      double half = std::floor(std::fabs(market.position) / 2);
      if (half == 0) half = std::fabs(market.position);
      return order_text(closing_side, half, market, std::nullopt);
    }
    case HotkeyAction::cancel_all:
      return fmt::format("cancel every working order of {} on {}", market.symbol, market.account);
    case HotkeyAction::flatten:
      return fmt::format("cancel every working order and close every position on {} (asks first)",
                         market.account);
  }
  return {};
}

}  // namespace vellix_tui
