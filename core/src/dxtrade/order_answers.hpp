// The order side's translations between the platform's records and the core's vocabulary:
// the old place_order slot's words as a ticket, a working order (with a change) as the ticket
// that replaces it, the platform's order answer, and an order as a trader reads it.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "broker/broker.hpp"
#include "records/order_ticket.hpp"
#include "records/records.hpp"

namespace vellix_core::dxtrade {

// The slot's words in any letter case; the quantity's magnitude (the side gives the sign);
// `price` is the limit of a LIMIT or STOP_LIMIT and the trigger of a STOP, and a MARKET
// order carries none. An unknown word is refused, never guessed.
[[nodiscard]] Result<types::OrderTicket> ticket_from_words(
    const std::string& symbol, const std::string& side, double quantity, const std::string& order_type,
    std::optional<double> price, const std::string& time_in_force,
    const std::optional<std::string>& position_effect, const std::optional<std::string>& instrument_id);

// The ticket that places `order` again with `change` applied: what is left of it (or the
// changed quantity), its prices, time in force, position effect, instrument id and attached
// protections.
[[nodiscard]] Result<types::OrderTicket> ticket_from_order(const types::Order& order,
                                                           const types::OrderChange& change);

// The price of a pushed protection object (`fixedPrice`, or `price`); nothing for null or
// a removed one.
[[nodiscard]] std::optional<double> protection_price(const std::optional<boost::json::value>& protection);

// {"orderId":N,"orderChainId":N,..} as an OrderAnswer naming the chain id (the id cancel
// takes): "Order 7740001 submitted".
[[nodiscard]] broker::OrderAnswer order_answer(const std::string& raw);

// "SELL 50 AAPL STOP 170.00", "BUY 5 AMD LIMIT 140.00", "BUY 1 AMD MARKET".
[[nodiscard]] std::string describe_order(const types::Order& order);

}  // namespace vellix_core::dxtrade
