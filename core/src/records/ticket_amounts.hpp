// A ticket's amounts as a broker's wire writes them: the decimals an instrument's prices and
// quantities take, and the refusal of an amount the wire would not carry as typed.
//
//   const AmountDecimals decimals{.price = 2, .quantity = 0};
//   if (auto fault = wire_amount_fault(ticket, decimals, "TWS")) refuse(fault->text);
//   show(format_plain_decimal(*ticket.limit_price, decimals.price));  // what the wire carries
#pragma once

#include <optional>
#include <string_view>

#include "records/order_ticket.hpp"

namespace vellix_core::types {

// The most decimals any amount goes out with: what a wire writes when the instrument does
// not say. A percent is no price and always takes these.
inline constexpr int kMostWireDecimals = 8;
// The most decimals an instrument may say its amounts carry (a platform's precision).
inline constexpr int kMostInstrumentDecimals = 12;

struct AmountDecimals {
  int price = kMostWireDecimals;
  int quantity = kMostWireDecimals;
  friend bool operator==(const AmountDecimals&, const AmountDecimals&) = default;
};

// How strictly an amount must fit its decimals.
enum class DecimalsRule {
  // Only an amount written as 0 is refused (it would reach the broker as another order);
  // more decimals are rounded away.
  refuse_zero,
  // An amount that reads back as anything but what was typed is refused as well.
  refuse_rounding,
};

// The first amount of `ticket` that does not go out as typed at `decimals`: the quantity and
// every price (limit, stop, trailing amount, limit offset, take profit, stop loss), and the
// trailing percent at kMostWireDecimals. `taker` names the wire in the text ("TWS").
[[nodiscard]] std::optional<TicketFault> wire_amount_fault(const OrderTicket& ticket, const AmountDecimals& decimals,
                                                           std::string_view taker, DecimalsRule rule);
// The same for the fields a change gives.
[[nodiscard]] std::optional<TicketFault> wire_amount_fault(const OrderChange& change, const AmountDecimals& decimals,
                                                           std::string_view taker, DecimalsRule rule);

}  // namespace vellix_core::types
