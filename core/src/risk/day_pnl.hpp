// The account's P&L of the day as the daily loss rules read it from the broker's figures.
#pragma once

#include <optional>

#include "records/records.hpp"

namespace vellix_core::risk {

// IBKR's P&L stream fills dayNetPl (its daily P&L); DXtrade pushes dayNetPl, or only the day's
// closed and open parts, which together are the same figure.
[[nodiscard]] inline std::optional<double> day_pnl_of(const types::AccountMetrics& metrics) {
  if (metrics.dayNetPl) return metrics.dayNetPl;
  if (metrics.dayClosedPl && metrics.dayOpenPl) return *metrics.dayClosedPl + *metrics.dayOpenPl;
  return std::nullopt;
}

}  // namespace vellix_core::risk
