#include "ibkr/gap_fills.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

namespace vellix_core::ibkr {

std::vector<broker::OrderFill> order_fills(const std::vector<tws::Execution>& executions) {
  std::vector<broker::OrderFill> fills;
  for (const auto& e : executions) {
    const std::string id = std::to_string(e.order_id);
    auto it = std::find_if(fills.begin(), fills.end(), [&](const broker::OrderFill& f) { return f.order_id == id; });
    if (it == fills.end()) {
      fills.push_back({id, e.contract.symbol, "", 0.0, 0.0});
      it = fills.end() - 1;
    }
    // An execution's cumulative quantity is 0 from servers that leave it out: count its shares.
    const double filled = e.cum_qty > 0 ? e.cum_qty : it->filled + e.shares;
    if (filled < it->filled) continue;
    it->side = e.side == "SLD" ? "SELL" : e.side == "BOT" ? "BUY" : e.side;
    it->average_price = e.cum_qty > 0 && e.avg_price > 0 ? e.avg_price
                        : filled > 0 ? (it->average_price * it->filled + e.price * e.shares) / filled
                                     : e.price;
    it->filled = filled;
  }
  return fills;
}

std::string execution_filter_time(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return fmt::format("{:04}{:02}{:02} {:02}:{:02}:{:02} UTC", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

}  // namespace vellix_core::ibkr
