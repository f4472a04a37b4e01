// The executions TWS lists for a reconnect, folded into one fill per order, and the filter
// time that asks for the fills from a moment on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "ibkr/tws/records.hpp"

namespace vellix_core::ibkr {

// Each order's latest execution carries its cumulative quantity and average price, so the
// one with the most filled stands for the order; orders come in the order first seen.
[[nodiscard]] std::vector<broker::OrderFill> order_fills(const std::vector<tws::Execution>& executions);

// "20240315 14:30:05 UTC": TWS reads a filter time without a zone as its own local time.
[[nodiscard]] std::string execution_filter_time(std::int64_t unix_seconds);

}  // namespace vellix_core::ibkr
