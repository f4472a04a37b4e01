// What a trading hotkey would send: from the binding, the focused symbol, its quote, the
// account's positions and the instrument's details, the order ticket (or the broker close),
// or why nothing can be sent. Pure: it reads what the screen knows and asks no one.
//
//   auto tickets = hotkey_tickets(binding, market);
//   if (!tickets) log("Not sent: " + tickets.error().reason);
//   else for (auto& t : *tickets) log(describe(t, price_precision(market.instrument, t.price)));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/hotkey_binding.hpp"
#include "records/records.hpp"
#include "base/result.hpp"

namespace vellix_tui {

struct OrderTicket {
  std::string account;
  std::string symbol;
  std::string side;  // BUY | SELL
  double quantity = 0;
  std::string type;  // LIMIT | MARKET
  std::optional<double> price;
  std::optional<std::string> position_effect;
  std::optional<std::string> position_code;  // set: a DXtrade close through the broker's close
  std::optional<std::string> instrument_id;

  friend bool operator==(const OrderTicket&, const OrderTicket&) = default;
};

enum class TicketProblem : std::uint8_t {
  no_symbol,         // nothing focused
  no_account,        // no current account
  no_quote,          // no ask for a buy, no bid for a sell
  delayed_quote,     // the quote is not live
  price_not_positive,
  price_not_exact,   // a price that exact decimals cannot hold
  no_position,
  several_positions,  // close_half on a hedging account with more than one position
  other_instrument,   // the position is not the stock an order for its symbol would trade
  unknown_instrument,  // the stock's id is not known, so the check above cannot be made
  not_an_order,        // cancel_all and flatten send no single order
};

struct TicketRefusal {
  TicketProblem problem;
  std::string reason;  // the text after "Not sent: "

  friend bool operator==(const TicketRefusal&, const TicketRefusal&) = default;
};

enum class BrokerKind : std::uint8_t { dxtrade, ibkr };

// What the screen knows about the focused symbol when the key is pressed.
struct MarketView {
  BrokerKind broker = BrokerKind::dxtrade;
  std::string account;                // empty: no current account
  std::optional<std::string> symbol;  // the focused symbol
  std::optional<vellix_core::types::PriceQuote> quote;
  std::vector<vellix_core::types::Position> positions;  // the account's, any symbol
  std::optional<vellix_core::types::Instrument> instrument;
};

// One ticket, except close_position on a DXtrade hedging account: one close per position.
[[nodiscard]] vellix_core::BasicResult<std::vector<OrderTicket>, TicketRefusal> hotkey_tickets(
    const Binding& binding, const MarketView& market);

// The close of one whole position: DXtrade through the broker's close (its position code),
// IBKR a MARKET order for the whole quantity in the other direction, refused when the
// position is not `stock_id`'s (an option, a future).
[[nodiscard]] vellix_core::BasicResult<OrderTicket, TicketRefusal> whole_close(
    BrokerKind broker, const std::string& account, const vellix_core::types::Position& position,
    const std::optional<std::string>& stock_id);

// "BUY 1 AAPL LIMIT 187.84" and the same with " on ACC1": quantity without trailing zeros,
// the price with `precision` decimals (at least two). A broker close reads
// "CLOSE 100 AAPL position 123".
[[nodiscard]] std::string order_words(const OrderTicket& ticket, std::optional<int> precision);
[[nodiscard]] std::string describe(const OrderTicket& ticket, std::optional<int> precision);

// The price decimals shown for an order in `instrument`: its precision, else those of its
// tick, else those of the default tick for `price` (2, or 4 below 1.00).
[[nodiscard]] int price_precision(const std::optional<vellix_core::types::Instrument>& instrument,
                                  std::optional<double> price);

// Quantities as the trader typed them: 1, 2.5, 100.
[[nodiscard]] std::string quantity_words(double quantity);

}  // namespace vellix_tui
