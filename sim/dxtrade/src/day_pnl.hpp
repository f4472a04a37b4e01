// DayPnl: one account's P&L for the day as its fills and the market make it, kept apart from
// the pushed position records (whose cost figures follow the platform's own wire habits).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace dxtrade_sim {

class DayPnl {
 public:
  // A position already held when the day's record starts, at its average price.
  void hold(const std::string& symbol, double quantity, double average_price);

  // A fill of `quantity` (signed: negative sells) at `price`. The part that reduces a holding
  // realizes its difference to the average price; the rest opens at `price` (average cost).
  void fill(const std::string& symbol, double quantity, double price);

  double realized() const { return realized_; }

  // The open holdings against `mark` (a symbol's price; nullopt: unpriced, counted as flat).
  double unrealized(const std::function<std::optional<double>(std::string_view)>& mark) const;

 private:
  struct Holding {
    double quantity = 0.0;
    double average = 0.0;
  };
  std::map<std::string, Holding, std::less<>> holdings_;
  double realized_ = 0.0;
};

}  // namespace dxtrade_sim
