// The steps order entry is built of: waiting for TWS's first word on an order, a cancel that
// only TWS can confirm, a change confirmed by the OPEN_ORDER carrying it, and the refusal of
// an order that another client placed. Each waits at most its bound from the handle's Timing.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "ibkr/contract_rules.hpp"
#include "ibkr/order_table.hpp"
#include "ibkr/timing.hpp"
#include "ibkr/tws/client.hpp"
#include "records/order_ticket.hpp"

namespace vellix_core::ibkr {

// TWS's refusal of a just-sent order, if it came before its first open order or status (or
// before `deadline`: silence means the order went out). `filled` is set when a status said
// Filled.
struct FirstAnswer {
  std::optional<tws::TwsError> refusal;
  bool answered = false;  // an open order or status came
  bool filled = false;
};
[[nodiscard]] FirstAnswer first_answer(tws::Stream<tws::OrderUpdate>& answers,
                                       std::chrono::steady_clock::time_point deadline);

// A request already written whose answer the lost connection cut off: TWS may have acted on
// it, so it is never sent again. `what` names it ("Order 1001"), `check` says what to look at.
[[nodiscard]] bool link_lost(const tws::TwsError& failure);
[[nodiscard]] Error outcome_unknown(const std::string& what, const tws::TwsError& failure, const char* check);

// How a cancel ended: confirmed, refused by TWS, or no word in time; `filled` when TWS said
// the order filled (a status, or 10148's "state: Filled").
struct CancelEnd {
  enum class Kind { Cancelled, Refused, Ended, TimedOut } kind = Kind::TimedOut;
  std::optional<tws::TwsError> failure;
  bool filled = false;
};
// The client is let go once the cancel is sent: a disconnect while we wait is not held up.
[[nodiscard]] CancelEnd cancel_confirmed(std::shared_ptr<tws::TwsApi> client, tws::OrderId id, std::chrono::milliseconds bound);
// The cancel's end as cancel_order words it: "Order 12 cancelled" or "Failed to cancel order: ...".
[[nodiscard]] Result<std::string> cancel_answer(const CancelEnd& end, tws::OrderId id,
                                                std::chrono::milliseconds bound);

// The refusal of cancelling (`verb` "cancel") or changing ("change") an order of another
// client, before anything is sent; none for our own or when our client id is not known.
[[nodiscard]] std::optional<Error> other_client_refusal(const tws::OpenOrder& open,
                                                        std::optional<std::int32_t> own_client_id,
                                                        const char* verb);

// Re-sends `id` (its last OPEN_ORDER in `table`) with `change` applied, its amounts written
// with `rules`' decimals, and waits for the OPEN_ORDER carrying the new values: "Order 12 modified". A child whose parent is no longer
// working goes out with parentId 0. TWS's refusal is "Failed to modify order 12: <TWS's
// text>"; silence within place_wait is an error saying the outcome is unknown.
[[nodiscard]] Result<std::string> change_order(tws::TwsApi& client, const OrderTable& table, tws::OrderId id,
                                               const vellix_core::types::OrderChange& change, const Timing& timing,
                                               std::optional<std::int32_t> own_client_id, const WireRules& rules);

// Whether an order's latest word leaves it working (not filled, cancelled or rejected).
[[nodiscard]] bool is_working(const OrderTable& table, tws::OrderId id);

}  // namespace vellix_core::ibkr
