// How an order behaves against the market: which orders TWS refuses as incomplete, when a
// stop or trailing stop triggers, and at what price and size a working order fills on a
// quote. Pure functions on plain values; the book applies them.
#pragma once

#include <optional>
#include <string>

#include "sim/tws/src/client_messages.hpp"
#include "sim/tws/src/records.hpp"
#include "sim/tws/src/tick_script.hpp"

namespace tws_sim {

struct Refusal {
  int code = 0;
  std::string text;
};

// A new or changed order whose type lacks a price it needs (a STP without its stop price,
// a TRAIL with neither or both of amount and percent ...): TWS's rejection, 201.
std::optional<Refusal> incomplete_order(const PlaceOrderRequest& request);

bool is_stop_type(const std::string& order_type);

// A trailing order's stop follows the best price: a sell stop rises with the bid, a buy
// stop falls with the ask, never the other way. Without a stop yet, the quote sets it.
void follow_trail(Order& order, const Quote& quote);
// A trailing order whose amount or percent changed: its stop is set from the best price it
// has seen (tighter or looser), as if it had trailed by the new figure all along. Nothing
// happens before it has seen a quote.
void retrail(Order& order);

// Whether the quote reaches the stop (buy: the ask at or above it; sell: the bid at or
// below it). Sets `triggered`, and a TRAIL LIMIT's limit from its offset.
bool reaches_stop(Order& order, const Quote& quote);

struct Fill {
  double quantity = 0;
  double price = 0;
};

// What the quote fills of a working, triggered (or stop-less) order: a market order at the
// bid or ask, a limit when the bid or ask reaches it, no more than the size shown.
std::optional<Fill> fill_on(const Order& order, const Quote& quote);

}  // namespace tws_sim
