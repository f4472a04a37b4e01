// The order line's preview: the ticket in words, its value and risk, or its fault.
#include "trading/order_line_preview.hpp"

#include <cmath>

#include <fmt/format.h>

#include "records/ticket_amounts.hpp"

namespace vellix_tui {

namespace {

namespace types = vellix_core::types;

OrderLinePreview refused(const std::string& why) { return OrderLinePreview{"Not sendable: " + why, {}}; }

// The price the order trades at as far as it can be known now: its own for a priced entry,
// otherwise the side of the quote it would take.
std::optional<double> reference_price(const types::OrderTicket& t, std::optional<double> market) {
  if (auto entry = types::entry_price(t)) return entry;
  return market;
}

// What is lost if the stop is hit: a bracket's stop loss below (above) its entry; a stop or
// trailing order on its own, the way from the market to where it fires.
std::optional<double> risk_of(const types::OrderTicket& t, std::optional<double> market) {
  if (t.stop_loss) {
    const auto entry = reference_price(t, market);
    if (!entry) return std::nullopt;
    return t.quantity * std::fabs(*entry - *t.stop_loss);
  }
  if (t.type == types::OrderType::Stop || t.type == types::OrderType::StopLimit) {
    if (!market) return std::nullopt;
    return t.quantity * std::fabs(*market - *t.stop_price);
  }
  if (t.trail_amount) return t.quantity * *t.trail_amount;
  if (t.trail_percent && market) return t.quantity * *market * *t.trail_percent / 100.0;
  return std::nullopt;
}

bool has_stop(const types::OrderTicket& t) {
  return t.stop_loss || t.stop_price || types::is_trailing(t.type);
}

}  // namespace

OrderLinePreview preview_order_line(
    const vellix_core::BasicResult<ParsedOrderLine, OrderLineFault>& parsed, const LineFacts& facts) {
  if (!parsed) return refused(parsed.error().text);
  const types::OrderTicket& t = parsed->ticket;
  if (facts.account.empty()) return refused("no account");
  if (facts.broker == BrokerKind::dxtrade && types::is_trailing(t.type)) {
    return refused("DXtrade has no trailing stop order");
  }
  const int shown_decimals = facts.instrument && facts.instrument->precision ? *facts.instrument->precision : 2;
  std::optional<int> precision;
  if (facts.instrument && facts.instrument->precision) precision = *facts.instrument->precision;
  if (precision) {
    // What the instrument's decimals cannot carry would go out as another price.
    const types::AmountDecimals decimals{.price = *precision, .quantity = types::kMostWireDecimals};
    const std::string_view taker = facts.broker == BrokerKind::ibkr ? "TWS" : "DXtrade";
    if (auto fault = types::wire_amount_fault(t, decimals, taker, types::DecimalsRule::refuse_rounding)) {
      return refused(fault->text);
    }
  }
  const bool buy = t.side == types::OrderSide::Buy;
  std::optional<double> market;
  if (facts.quote) market = buy ? facts.quote->ask : facts.quote->bid;

  OrderTicket limits_ticket{facts.account, t.symbol, std::string(types::side_word(t.side)), t.quantity,
                            std::string(types::order_type_word(t.type)), types::entry_price(t),
                            std::nullopt, std::nullopt, std::nullopt};
  const std::string words = ticket_line_words(t, shown_decimals);
  PlannedOrder planned{std::move(limits_ticket), fmt::format("{} on {}", words, facts.account), t};
  Outgoing outgoing = order_outgoing({planned}, Closing::no);
  outgoing.market_price = market;
  outgoing.no_market_price = fmt::format("no {} for {}", buy ? "ask" : "bid", t.symbol);
  if (auto limit = TradingRails(facts.limits).limit_refusal(outgoing)) return refused(*limit);

  std::string text = planned.shown;
  if (const auto price = reference_price(t, market)) {
    text += fmt::format("; value {:.2f}", t.quantity * *price);
  } else {
    text += fmt::format("; value unknown: {}", outgoing.no_market_price);
  }
  if (has_stop(t)) {
    if (const auto risk = risk_of(t, market)) {
      text += fmt::format("; risk {:.2f}", *risk);
      if (facts.equity && *facts.equity > 0) {
        text += fmt::format(" ({:.2f}% of equity)", *risk / *facts.equity * 100.0);
      } else {
        text += " (equity unknown)";
      }
    } else {
      text += fmt::format("; risk unknown: {}", outgoing.no_market_price);
    }
  }
  return OrderLinePreview{std::move(text), std::move(outgoing)};
}

}  // namespace vellix_tui
