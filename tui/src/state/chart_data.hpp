// What the chart of one symbol draws, taken from the screen's state: its candles, and the
// prices that matter to the trader's book in it (working orders, the position's cost basis
// and its stop).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/candles.hpp"
#include "state/screen_state.hpp"

namespace vellix_tui {

struct ChartLine {
  enum class Kind : std::uint8_t { order, cost_basis, stop };
  Kind kind = Kind::order;
  double price = 0;
  // An order's: what the line's label names.
  std::string side;
  std::optional<double> quantity;
  std::string type;
  std::string id;

  friend bool operator==(const ChartLine&, const ChartLine&) = default;
};

struct ChartData {
  std::string symbol;
  const CandleSeries* candles = nullptr;  // null before the symbol's first price
  std::vector<ChartLine> lines;           // cost basis and stop first, then the orders
};

// A working stop that is the position's stop shows once, as the stop.
[[nodiscard]] ChartData chart_data(const ScreenState& state, const std::string& symbol);

}  // namespace vellix_tui
