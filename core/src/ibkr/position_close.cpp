// An IBKR position closed as the daily loss flatten asks: the stock position read afresh and
// a MARKET order for all of it, the other way.
#include <cmath>

#include <fmt/format.h>

#include "ibkr/handle.hpp"

namespace vellix_core::ibkr {

Result<broker::CloseAnswer> IbkrHandle::close_position_checked(const std::string&,
                                                               const std::string& symbol) {
  auto stock = get_instrument_info(symbol);
  if (!stock) return std::move(stock).error();
  auto positions = get_positions();
  if (!positions) return std::move(positions).error();
  const std::string account = account_id();
  const types::Position* found = nullptr;
  bool other_contract = false;
  for (const auto& position : *positions) {
    if (!account.empty() && position.accountId && *position.accountId != account) continue;
    if (position.symbol != symbol || !position.quantity || *position.quantity == 0.0) continue;
    if (position.positionKey && stock->id && position.positionKey->instrumentId == *stock->id) {
      found = &position;
    } else {
      other_contract = true;
    }
  }
  if (found == nullptr) {
    return Error::config(other_contract ? fmt::format("the positions under {} are other contracts than its stock: "
                                                      "close them in TWS",
                                                      symbol)
                                        : fmt::format("No open position in {} to close", symbol),
                         Error::Cause::not_found);
  }
  types::OrderTicket ticket;
  ticket.symbol = symbol;
  ticket.side = *found->quantity > 0 ? types::OrderSide::Sell : types::OrderSide::Buy;
  ticket.type = types::OrderType::Market;
  ticket.quantity = std::fabs(*found->quantity);
  auto placed = place_ticket(ticket);
  if (!placed) return std::move(placed).error();
  return broker::CloseAnswer{placed->text, std::nullopt};
}

}  // namespace vellix_core::ibkr
