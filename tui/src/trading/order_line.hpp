// The order line opened by `o`: one typed line to an order ticket, and the words that show
// that ticket. Pure: the focused symbol is passed in, nothing is asked of anyone.
//
//   auto parsed = parse_order_line("sell 50 stop 179.50 limit 179.40", "AAPL");
//   if (!parsed) show(parsed.error().text); else send(parsed->ticket);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "records/order_ticket.hpp"

namespace vellix_tui {

// SIDE QUANTITY [SYMBOL] [PRICE | mkt | stop S [limit L] | trail X | trail X%] [sl S] [tp T]
// [TIF]. The symbol, when given, is the word right after the quantity, and a time in force
// only the last word, so a ticker such as DAY or GTC is read as the ticker it is.
inline constexpr std::string_view kOrderLineGrammar =
    "buy|sell QTY [SYMBOL] PRICE|mkt|stop S [limit L]|trail X[%] [sl S] [tp T] [day|gtc|ioc|fok]";

struct OrderLineFault {
  std::string text;  // names the word at fault
  friend bool operator==(const OrderLineFault&, const OrderLineFault&) = default;
};

struct ParsedOrderLine {
  vellix_core::types::OrderTicket ticket;
  // The line as typed with the symbol it went to written in, so that a recalled line trades
  // what it traded then, whatever is focused now.
  std::string resolved;
  friend bool operator==(const ParsedOrderLine&, const ParsedOrderLine&) = default;
};

// The ticket of `line`, checked as the core checks every ticket; `focus` is the symbol when
// the line names none. A line without a price form is refused: an order type is never
// guessed.
[[nodiscard]] vellix_core::BasicResult<ParsedOrderLine, OrderLineFault> parse_order_line(
    std::string_view line, const std::optional<std::string>& focus);

// "BUY 100 AAPL STOP_LIMIT 179.50 limit 179.40 GTC sl 178.00 tp 185.00": every field of the
// ticket that goes out, prices at `precision` decimals (at least two).
[[nodiscard]] std::string ticket_line_words(const vellix_core::types::OrderTicket& ticket,
                                            int precision);

}  // namespace vellix_tui
