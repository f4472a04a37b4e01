// Tickets and changes turned into TWS orders, field by field as the wire carries them: the
// entry, a bracket's exits, a change applied to the order as TWS last reported it. Pure
// functions; order entry sends what they build and refuses what they refuse.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "ibkr/contract_rules.hpp"
#include "ibkr/tws/records.hpp"
#include "records/order_ticket.hpp"

namespace vellix_core::ibkr {

// The decimals a ticket's amounts go out with when the contract's tick is not known.
inline constexpr int kWireDecimals = vellix_core::types::kMostWireDecimals;

// Sets the order's amounts' decimals to the contract's.
void write_with(tws::Order& order, const vellix_core::types::AmountDecimals& decimals);

// The first amount TWS would not get as typed: one written as 0 at its decimals, and, when
// the decimals are the contract's, one with more decimals than they carry (never rounded
// into another price).
[[nodiscard]] Result<void> check_wire_amounts(const vellix_core::types::OrderTicket& ticket, const WireRules& rules);
[[nodiscard]] Result<void> check_wire_amounts(const vellix_core::types::OrderChange& change, const WireRules& rules);

// TWS's word for a time in force; GTD (no expiry on a ticket) is refused.
[[nodiscard]] Result<std::string> tws_time_in_force(vellix_core::types::TimeInForce tif);

// The single order a ticket asks for (its bracket exits aside), for `account`, its amounts
// written with the rules' decimals; refuses what check_wire_amounts refuses.
[[nodiscard]] Result<tws::Order> order_from_ticket(const vellix_core::types::OrderTicket& ticket,
                                                   const std::string& account, const WireRules& rules = {});

// A bracket's exits, without ids: the take-profit LIMIT and the stop-loss STOP, the other
// side, the entry's quantity, the exits' time in force, transmit false (order entry sets the
// last one's).
struct BracketExits {
  std::optional<tws::Order> take_profit;
  std::optional<tws::Order> stop_loss;
};
[[nodiscard]] Result<BracketExits> bracket_exits(const vellix_core::types::OrderTicket& ticket,
                                                 const std::string& account, const WireRules& rules = {});

// A single exit order on the other side of a position: a STOP at `stop` or a LIMIT at `limit`.
[[nodiscard]] tws::Order exit_order(const std::string& action, double quantity, const std::string& type,
                                    double price, const std::string& tif, const std::string& account,
                                    const vellix_core::types::AmountDecimals& decimals = {});

// `last` (the order's last OPEN_ORDER) with only the asked fields changed, written with the
// rules' decimals; a price the order type cannot carry is refused, naming it.
[[nodiscard]] Result<tws::Order> changed_order(const tws::Order& last, const vellix_core::types::OrderChange& change,
                                               const WireRules& rules = {});

// Whether `reported` (an OPEN_ORDER after a change) carries every value the change asked for.
[[nodiscard]] bool carries_change(const tws::Order& reported, const tws::Order& sent,
                                  const vellix_core::types::OrderChange& change);

// An order as traders read it: "SELL 50 AAPL STOP 170.00".
[[nodiscard]] std::string describe_order(const tws::OpenOrder& open);

}  // namespace vellix_core::ibkr
