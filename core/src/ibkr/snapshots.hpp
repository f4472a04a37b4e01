// The three snapshot readers shared by connecting, the streaming threads and the handle:
// an account's positions, the open orders of the login and an account's money figures.
//
// Each waits at most `bound` for TWS's whole answer. Positions and open orders that cannot be
// read print one "[ibkr]" line and come back empty; the summary keeps what it read.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "records/records.hpp"

namespace vellix_core::ibkr {

// The summary tags asked of TWS, in the order sent.
[[nodiscard]] const std::vector<std::string>& summary_tags();

// The metrics of `account_id` from the summary of group "All"; none when TWS gave no number
// for the account.
[[nodiscard]] std::optional<vellix_core::types::AccountMetrics> fetch_account_summary(
    tws::TwsApi& client, const std::string& account_id, std::chrono::milliseconds bound);

// The non-zero positions of `account_id`, in TWS's order.
[[nodiscard]] std::vector<vellix_core::types::Position> fetch_positions(tws::TwsApi& client,
                                                           const std::string& account_id,
                                                           std::chrono::milliseconds bound);

// The open orders of every account of the login, each with the latest status TWS sent
// before it.
[[nodiscard]] std::vector<vellix_core::types::Order> fetch_open_orders(tws::TwsApi& client,
                                                          std::chrono::milliseconds bound);

}  // namespace vellix_core::ibkr
