// Average-cost bookkeeping of the day's fills.
#include "sim/dxtrade/src/day_pnl.hpp"

#include <algorithm>
#include <cmath>

namespace dxtrade_sim {

void DayPnl::hold(const std::string& symbol, double quantity, double average_price) {
  Holding& h = holdings_[symbol];
  h.quantity = quantity;
  h.average = average_price;
  if (quantity == 0.0) holdings_.erase(holdings_.find(symbol));
}

void DayPnl::fill(const std::string& symbol, double quantity, double price) {
  if (quantity == 0.0) return;
  Holding& h = holdings_[symbol];
  const bool adds = h.quantity == 0.0 || (h.quantity > 0) == (quantity > 0);
  if (adds) {
    const double size = std::fabs(h.quantity) + std::fabs(quantity);
    h.average = (h.average * std::fabs(h.quantity) + price * std::fabs(quantity)) / size;
    h.quantity += quantity;
    return;
  }
  const double closed = std::min(std::fabs(quantity), std::fabs(h.quantity));
  realized_ += closed * (price - h.average) * (h.quantity > 0 ? 1.0 : -1.0);
  h.quantity += quantity;
  if (std::fabs(h.quantity) < 1e-9) {
    holdings_.erase(holdings_.find(symbol));
  } else if ((h.quantity > 0) == (quantity > 0)) {
    h.average = price;  // turned through zero: the rest is a new holding at this fill
  }
}

double DayPnl::unrealized(const std::function<std::optional<double>(std::string_view)>& mark) const {
  double total = 0.0;
  for (const auto& [symbol, h] : holdings_) {
    if (auto price = mark(symbol)) total += (*price - h.average) * h.quantity;
  }
  return total;
}

}  // namespace dxtrade_sim
