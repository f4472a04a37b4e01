// The sample market as the screen would know it, and the tickets in the words of the log.
#include "keytester/sample_order.hpp"

#include <fmt/format.h>

#include "trading/hotkey_order.hpp"

namespace vellix_tui {

namespace {

// The stock an IBKR order for the symbol trades, and the position held in it.
constexpr const char* kSampleStockId = "1";

MarketView sample_view(const SampleMarket& market) {
  MarketView view;
  view.broker = BrokerKind::ibkr;
  view.account = market.account;
  view.symbol = market.symbol;
  vellix_core::types::PriceQuote quote;
  quote.bid = market.bid;
  quote.ask = market.ask;
  quote.delayed = false;
  view.quote = quote;
  vellix_core::types::Position position;
  position.accountId = market.account;
  position.symbol = market.symbol;
  position.quantity = market.position;
  position.positionKey = vellix_core::types::PositionKey{kSampleStockId, std::nullopt};
  view.positions.push_back(std::move(position));
  vellix_core::types::Instrument instrument;
  instrument.id = kSampleStockId;
  instrument.symbol = market.symbol;
  instrument.priceIncrement = market.tick;
  instrument.quantityIncrement = 1;
  view.instrument = std::move(instrument);
  return view;
}

}  // namespace

std::string sample_order(const Binding& binding, const SampleMarket& market) {
  switch (binding.action) {
    case HotkeyAction::cancel_all:
      return fmt::format("cancel every working order of {} on {}", market.symbol, market.account);
    case HotkeyAction::flatten:
      return fmt::format("cancel every working order and close every position on {} (asks first)",
                         market.account);
    default: break;
  }
  const MarketView view = sample_view(market);
  auto tickets = hotkey_tickets(binding, view);
  if (!tickets) return "Not sent: " + tickets.error().reason;
  std::string out;
  for (const OrderTicket& ticket : *tickets) {
    if (!out.empty()) out += "; ";
    out += describe(ticket, price_precision(view.instrument, ticket.price));
  }
  return out;
}

}  // namespace vellix_tui
