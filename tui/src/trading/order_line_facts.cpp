// Reading the screen for the order line's preview.
#include "trading/order_line_facts.hpp"

namespace vellix_tui {

OrderLinePreview screen_order_line_preview(std::string_view line,
                                           const std::optional<std::string>& focus,
                                           const ScreenState& state, const RailSettings& limits) {
  const auto parsed = parse_order_line(line, focus);
  LineFacts facts;
  facts.broker = state.broker_name() == "ibkr" ? BrokerKind::ibkr : BrokerKind::dxtrade;
  facts.account = state.app().current_account_id().value_or("");
  facts.limits = limits;
  if (const auto& metrics = state.app().metrics) {
    facts.equity = metrics->equity ? metrics->equity : metrics->netLiquidation;
  }
  if (parsed) {
    const std::string& symbol = parsed->ticket.symbol;
    if (auto it = state.app().quotes.find(symbol); it != state.app().quotes.end()) facts.quote = it->second;
    facts.instrument = state.instrument_of(symbol);
  }
  return preview_order_line(parsed, facts);
}

}  // namespace vellix_tui
