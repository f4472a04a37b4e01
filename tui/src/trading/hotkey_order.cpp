// Bindings to order tickets: prices in whole ticks, halves in whole quantity increments.
#include "trading/hotkey_order.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "state/screen_state.hpp"
#include "trading/decimal_steps.hpp"

namespace vellix_tui {

namespace {

using vellix_core::types::Instrument;
using vellix_core::types::Position;
using Tickets = vellix_core::BasicResult<std::vector<OrderTicket>, TicketRefusal>;

TicketRefusal refuse(TicketProblem problem, std::string reason) {
  return TicketRefusal{problem, std::move(reason)};
}

// The instrument's tick, else a cent, or a hundredth of a cent below 1.00 where stocks trade
// in finer steps.
double price_step(const std::optional<Instrument>& instrument, double reference) {
  if (instrument && instrument->priceIncrement && *instrument->priceIncrement > 0) {
    return *instrument->priceIncrement;
  }
  return reference < 1.0 ? 0.0001 : 0.01;
}

double quantity_step(const std::optional<Instrument>& instrument) {
  if (instrument && instrument->quantityIncrement && *instrument->quantityIncrement > 0) {
    return *instrument->quantityIncrement;
  }
  return 1.0;
}

vellix_core::BasicResult<OrderTicket, TicketRefusal> limit_ticket(const Binding& binding,
                                                                  const MarketView& market) {
  const bool buy = binding.action == HotkeyAction::limit_buy;
  const std::string& symbol = *market.symbol;
  const auto& quote = market.quote;
  const std::optional<double> reference = !quote ? std::nullopt : buy ? quote->ask : quote->bid;
  if (!reference) {
    return refuse(TicketProblem::no_quote, fmt::format("no {} for {}", buy ? "ask" : "bid", symbol));
  }
  if (quote->delayed.value_or(false)) {
    return refuse(TicketProblem::delayed_quote, fmt::format("delayed quote for {}", symbol));
  }
  // A buy pays up to the ask plus the offset, a sell takes down to the bid minus it; off-tick
  // results move the way that keeps the order marketable.
  const double offset = buy ? binding.price_offset : -binding.price_offset;
  const auto price = sum_on_step(*reference, offset, price_step(market.instrument, *reference),
                                 buy ? StepRounding::up : StepRounding::down);
  if (!price) {
    return refuse(TicketProblem::price_not_exact,
                  fmt::format("price {} {:+} for {} is not an exact decimal", *reference, offset, symbol));
  }
  if (*price <= 0) {
    return refuse(TicketProblem::price_not_positive,
                  fmt::format("limit price {} for {} is not above zero",
                              price_text(*price, price_precision(market.instrument, *reference)),
                              symbol));
  }
  return OrderTicket{market.account, symbol, buy ? "BUY" : "SELL", binding.quantity.value_or(0),
                     "LIMIT", *price, std::nullopt, std::nullopt, std::nullopt};
}

std::vector<const Position*> positions_in(const MarketView& market) {
  std::vector<const Position*> out;
  for (const Position& position : market.positions) {
    if (position_symbol(position) == *market.symbol && position.quantity.value_or(0) != 0) {
      out.push_back(&position);
    }
  }
  return out;
}

std::optional<std::string> stock_id(const MarketView& market) {
  if (!market.instrument) return std::nullopt;
  return market.instrument->id;
}

// On IBKR an order for a symbol trades its stock: only the stock's position may be closed that
// way. The stock's position when there is one; otherwise why there is none.
vellix_core::BasicResult<const Position*, TicketRefusal> closable_position(const MarketView& market) {
  auto positions = positions_in(market);
  if (positions.empty()) {
    return refuse(TicketProblem::no_position, fmt::format("no position in {}", *market.symbol));
  }
  if (market.broker == BrokerKind::dxtrade) {
    if (positions.size() > 1) {
      return refuse(TicketProblem::several_positions,
                    fmt::format("{} positions in {}: close them one by one", positions.size(),
                                *market.symbol));
    }
    return positions.front();
  }
  // Several rows for one symbol on IBKR are different instruments: the stock's is the one.
  const auto stock = stock_id(market);
  for (const Position* position : positions) {
    if (stock && position->positionKey && position->positionKey->instrumentId == *stock) {
      return position;
    }
  }
  // None is the stock's: the refusal says why the first one cannot be closed.
  return whole_close(market.broker, market.account, *positions.front(), stock).error();
}

Tickets close_half(const MarketView& market) {
  auto position = closable_position(market);
  if (!position) return std::move(position).error();
  auto whole = whole_close(market.broker, market.account, **position, stock_id(market));
  if (!whole) return std::move(whole).error();
  const double quantity = (*position)->quantity.value_or(0);
  auto half = half_on_step(quantity, quantity_step(market.instrument));
  // Half a position smaller than two increments rounds to nothing: the whole of it goes.
  const double amount = half && *half > 0 ? *half : std::fabs(quantity);
  OrderTicket ticket{market.account, *market.symbol, quantity > 0 ? "SELL" : "BUY", amount,
                     "MARKET", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  if (market.broker == BrokerKind::dxtrade) {
    // CLOSING reduces the position on a hedging account instead of opening the other side.
    ticket.position_effect = "CLOSING";
    if ((*position)->positionKey) ticket.instrument_id = (*position)->positionKey->instrumentId;
  }
  return std::vector<OrderTicket>{std::move(ticket)};
}

Tickets close_all_of_symbol(const MarketView& market) {
  if (market.broker == BrokerKind::dxtrade) {
    // A hedging account may hold several positions in a symbol: each is closed.
    std::vector<OrderTicket> tickets;
    for (const Position* position : positions_in(market)) {
      auto ticket = whole_close(market.broker, market.account, *position, std::nullopt);
      if (!ticket) return std::move(ticket).error();
      tickets.push_back(std::move(*ticket));
    }
    if (tickets.empty()) {
      return refuse(TicketProblem::no_position, fmt::format("no position in {}", *market.symbol));
    }
    return tickets;
  }
  auto position = closable_position(market);
  if (!position) return std::move(position).error();
  auto ticket = whole_close(market.broker, market.account, **position, stock_id(market));
  if (!ticket) return std::move(ticket).error();
  return std::vector<OrderTicket>{std::move(*ticket)};
}

}  // namespace

vellix_core::BasicResult<OrderTicket, TicketRefusal> whole_close(
    BrokerKind broker, const std::string& account, const Position& position,
    const std::optional<std::string>& stock) {
  const std::string symbol = position_symbol(position);
  const double quantity = position.quantity.value_or(0);
  if (quantity == 0) return refuse(TicketProblem::no_position, fmt::format("no position in {}", symbol));
  const auto& key = position.positionKey;
  if (broker == BrokerKind::dxtrade) {
    if (!key || !key->positionCode) {
      return refuse(TicketProblem::no_position,
                    fmt::format("the position in {} has no position code to close", symbol));
    }
    return OrderTicket{account, symbol, quantity > 0 ? "SELL" : "BUY", std::fabs(quantity),
                       "MARKET", std::nullopt, std::nullopt, key->positionCode,
                       key->instrumentId};
  }
  if (!stock) {
    return refuse(TicketProblem::unknown_instrument,
                  fmt::format("instrument details for {} not known yet", symbol));
  }
  const std::optional<std::string> held = key ? key->instrumentId : std::nullopt;
  if (held != stock) {
    return refuse(TicketProblem::other_instrument,
                  fmt::format("the position in {} is instrument {}, not the stock {}", symbol,
                              held.value_or("?"), *stock));
  }
  return OrderTicket{account, symbol, quantity > 0 ? "SELL" : "BUY", std::fabs(quantity),
                     "MARKET", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

vellix_core::BasicResult<std::vector<OrderTicket>, TicketRefusal> hotkey_tickets(
    const Binding& binding, const MarketView& market) {
  if (!market.symbol || market.symbol->empty()) {
    return refuse(TicketProblem::no_symbol, "no symbol focused");
  }
  if (market.account.empty()) return refuse(TicketProblem::no_account, "no account");
  switch (binding.action) {
    case HotkeyAction::limit_buy:
    case HotkeyAction::limit_sell: {
      auto ticket = limit_ticket(binding, market);
      if (!ticket) return std::move(ticket).error();
      return std::vector<OrderTicket>{std::move(*ticket)};
    }
    case HotkeyAction::market_buy:
    case HotkeyAction::market_sell:
      // Filled at the market whatever the quote: none is needed (the value limit asks for one).
      return std::vector<OrderTicket>{OrderTicket{
          market.account, *market.symbol,
          binding.action == HotkeyAction::market_buy ? "BUY" : "SELL",
          binding.quantity.value_or(0), "MARKET", std::nullopt, std::nullopt, std::nullopt,
          std::nullopt}};
    case HotkeyAction::close_half: return close_half(market);
    case HotkeyAction::close_position: return close_all_of_symbol(market);
    case HotkeyAction::cancel_all:
    case HotkeyAction::flatten: break;
  }
  return refuse(TicketProblem::not_an_order,
                binding.action == HotkeyAction::flatten ? "flatten sends no single order"
                                                        : "cancel_all sends no single order");
}

std::string quantity_words(double quantity) { return fmt::format("{}", quantity); }

std::string order_words(const OrderTicket& ticket, std::optional<int> precision) {
  if (ticket.position_code) {
    return fmt::format("CLOSE {} {} position {}", quantity_words(ticket.quantity), ticket.symbol,
                       *ticket.position_code);
  }
  std::string words = fmt::format("{} {} {} {}", ticket.side, quantity_words(ticket.quantity),
                                  ticket.symbol, ticket.type);
  if (ticket.price) words += " " + price_text(*ticket.price, precision);
  return words;
}

std::string describe(const OrderTicket& ticket, std::optional<int> precision) {
  return fmt::format("{} on {}", order_words(ticket, precision), ticket.account);
}

int price_precision(const std::optional<Instrument>& instrument, std::optional<double> price) {
  if (instrument && instrument->precision) return *instrument->precision;
  const double step = price_step(instrument, price.value_or(1.0));
  return decimals_of(step).value_or(2);
}

}  // namespace vellix_tui
