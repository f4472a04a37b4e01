// The three snapshot readers shared by connecting, the streaming threads and the handle:
// an account's positions, the open orders of the login and an account's money figures.
//
// Each waits at most `bound` for TWS's whole answer. Positions and open orders that cannot be
// read print one "[ibkr]" line: positions come back as an error (a failed read is not an empty
// account), open orders empty; the summary keeps what it read.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/order_table.hpp"
#include "ibkr/tws/client.hpp"
#include "records/records.hpp"
#include "base/result.hpp"

namespace vellix_core::ibkr {

// The summary tags asked of TWS, in the order sent.
[[nodiscard]] const std::vector<std::string>& summary_tags();

// The metrics of `account_id` from the summary of group "All"; none when TWS gave no number
// for the account.
[[nodiscard]] std::optional<vellix_core::types::AccountMetrics> fetch_account_summary(
    tws::TwsApi& client, const std::string& account_id, std::chrono::milliseconds bound);

// The non-zero positions of `account_id`, in TWS's order; Error::Config "Failed to fetch
// positions: ..." when TWS refused, failed or did not finish the list in time.
[[nodiscard]] Result<std::vector<vellix_core::types::Position>> fetch_positions(
    tws::TwsApi& client, const std::string& account_id, std::chrono::milliseconds bound);

// The open orders of every account of the login with the latest status TWS sent for each up
// to its end marker; empty when they could not be read.
[[nodiscard]] OrderTable fetch_order_table(tws::TwsApi& client, std::chrono::milliseconds bound,
                                           std::optional<std::int32_t> own_client_id = std::nullopt);
[[nodiscard]] std::vector<vellix_core::types::Order> fetch_open_orders(
    tws::TwsApi& client, std::chrono::milliseconds bound,
    std::optional<std::int32_t> own_client_id = std::nullopt);
// The same table, or the failure as "Failed to read the open orders: ..." after the one
// "[ibkr]" line: for connecting, which goes on without it but must name the gap.
[[nodiscard]] Result<OrderTable> fetch_order_table_or_error(tws::TwsApi& client, std::chrono::milliseconds bound,
                                                            std::optional<std::int32_t> own_client_id);
// The same table for order operations that must not act on a list cut short: TWS's failure
// (or the bound passing) as "Failed to read the working orders: ...".
[[nodiscard]] Result<OrderTable> read_order_table(tws::TwsApi& client, std::chrono::milliseconds bound,
                                                  std::optional<std::int32_t> own_client_id);

}  // namespace vellix_core::ibkr
