// What the order line would send, said while it is typed: the ticket, its value, the risk of
// an order with a stop, or what stops it from being sent. Pure: the screen's figures are
// passed in.
//
//   auto parsed = parse_order_line(typed, focus);
//   OrderLinePreview p = preview_order_line(parsed, facts_for(parsed->ticket.symbol));
//   show(p.text);   // "BUY 100 AAPL LIMIT 181.05 DAY on ACC1 | value 18105.00"
//   if (p.outgoing) submit(*p.outgoing);   // nothing when the line is at fault
#pragma once

#include <optional>
#include <string>

#include "records/records.hpp"
#include "trading/hotkey_order.hpp"
#include "trading/order_line.hpp"
#include "trading/trading_rails.hpp"

namespace vellix_tui {

// What the screen knows that the preview reads, for the line's symbol.
struct LineFacts {
  BrokerKind broker = BrokerKind::dxtrade;
  std::string account;
  std::optional<vellix_core::types::PriceQuote> quote;
  std::optional<vellix_core::types::Instrument> instrument;
  std::optional<double> equity;
  RailSettings limits;
};

struct OrderLinePreview {
  std::string text;
  // Set only when nothing is at fault: what Enter submits to the rails, valued for the
  // limits at the quote a market or trailing order takes (the ask for a buy, the bid for a sell).
  std::optional<Outgoing> outgoing;
};

[[nodiscard]] OrderLinePreview preview_order_line(
    const vellix_core::BasicResult<ParsedOrderLine, OrderLineFault>& parsed, const LineFacts& facts);

}  // namespace vellix_tui
