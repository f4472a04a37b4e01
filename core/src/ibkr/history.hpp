// The day's one-minute bars from TWS for a chart, and the pacing TWS asks of historical
// data requests, kept on this side so that TWS never answers with a pacing violation.
//
//   HistoryPacing pacing;
//   if (auto wait = pacing.wait_before("AAPL", now)) refuse(*wait);
//   pacing.record("AAPL", now);
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "ibkr/tws/records.hpp"
#include "records/records.hpp"

namespace vellix_core::ibkr {

// TWS's limits on historical data requests: no identical request within 15 s, fewer than six
// for one contract within 2 s, at most 60 in any 10 minutes. Every request here asks for one
// contract's bars the same way, so the contract stands for the request, and the 15 s between
// two for one contract keep the 2 s rule too.
class HistoryPacing {
 public:
  using Clock = std::chrono::steady_clock;

  // How long until a request for `contract` keeps within every limit; none when it may go now.
  [[nodiscard]] std::optional<std::chrono::milliseconds> wait_before(const std::string& contract,
                                                                     Clock::time_point now);
  void record(const std::string& contract, Clock::time_point now);

 private:
  struct Sent {
    std::string contract;
    Clock::time_point at;
  };
  void forget_before(Clock::time_point now);
  std::deque<Sent> sent_;
};

// The query for a symbol's one-minute trade bars of the current day, outside regular hours too.
[[nodiscard]] tws::HistoricalQuery today_minute_bars();

// TWS's bars as records; a date that is not Unix seconds (what the query asks for) or a bar
// whose prices are not in order is malformed. A volume of -1 is TWS's "none".
[[nodiscard]] Result<std::vector<vellix_core::types::Bar>> bars_from_ibkr(const std::vector<tws::HistoricalBar>& bars);

}  // namespace vellix_core::ibkr
