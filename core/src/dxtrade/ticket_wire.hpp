// What the platform's instrument allows of a ticket beyond check_ticket: quantities in whole
// quantity increments and prices within the instrument's decimals, so that what goes on the
// wire is exactly the ticket the trader confirmed.
#pragma once

#include <optional>
#include <string>

#include "dxtrade/order_requests.hpp"
#include "records/order_ticket.hpp"
#include "records/records.hpp"

namespace vellix_core::dxtrade {

// The instrument's price and quantity decimals; 8 for what it does not say.
[[nodiscard]] WireDecimals wire_decimals(const types::Instrument& instrument);

// The first amount of the ticket the instrument cannot take, as a sentence: a quantity that
// is not a multiple of the quantity increment (naming the nearest valid quantities), or a
// price with more decimals than the instrument's prices carry.
[[nodiscard]] std::optional<std::string> instrument_fault(const types::OrderTicket& ticket,
                                                          const types::Instrument& instrument);

}  // namespace vellix_core::dxtrade
