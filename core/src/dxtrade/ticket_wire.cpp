// Instrument checks of a ticket's amounts.
#include "dxtrade/ticket_wire.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/number_format.hpp"

namespace vellix_core::dxtrade {

namespace {

constexpr int kUnknownDecimals = 8;

int decimals_or_unknown(const std::optional<std::int32_t>& decimals) {
  return decimals && *decimals >= 0 && *decimals <= ::vellix_core::types::kMostInstrumentDecimals ? *decimals : kUnknownDecimals;
}

}  // namespace

WireDecimals wire_decimals(const types::Instrument& instrument) {
  return WireDecimals{decimals_or_unknown(instrument.precision), decimals_or_unknown(instrument.quantityPrecision)};
}

std::optional<std::string> instrument_fault(const types::OrderTicket& ticket, const types::Instrument& instrument) {
  const WireDecimals decimals = wire_decimals(instrument);
  const std::string& symbol = ticket.symbol;
  if (instrument.quantityIncrement && *instrument.quantityIncrement > 0 && std::isfinite(*instrument.quantityIncrement)) {
    const double step = *instrument.quantityIncrement;
    const double steps = ticket.quantity / step;
    if (std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, std::fabs(steps))) {
      const double below = std::floor(steps) * step;
      const double above = std::ceil(steps) * step;
      const auto text = [&](double v) { return format_plain_decimal(v, decimals.quantity + 2); };
      const std::string nearest =
          below > 0 ? fmt::format("the nearest valid quantities are {} and {}", text(below), text(above))
                    : fmt::format("the nearest valid quantity is {}", text(above));
      return fmt::format("Quantity {} is not a multiple of {}'s quantity increment {}: {}",
                         format_plain_decimal(ticket.quantity, 12), symbol, text(step), nearest);
    }
  }
  if (!fits_decimals(ticket.quantity, decimals.quantity)) {
    return fmt::format("Quantity {} has more decimals than {}'s quantities carry ({})",
                       format_plain_decimal(ticket.quantity, 12), symbol, decimals.quantity);
  }
  const struct {
    const char* name;
    const std::optional<double>& value;
  } prices[] = {{"Limit price", ticket.limit_price},
                {"Stop price", ticket.stop_price},
                {"Take profit", ticket.take_profit},
                {"Stop loss", ticket.stop_loss}};
  for (const auto& p : prices) {
    if (p.value && !fits_decimals(*p.value, decimals.price)) {
      return fmt::format("{} {} has more decimals than {}'s prices carry ({})", p.name,
                         format_plain_decimal(*p.value, 12), symbol, decimals.price);
    }
  }
  return std::nullopt;
}

}  // namespace vellix_core::dxtrade
