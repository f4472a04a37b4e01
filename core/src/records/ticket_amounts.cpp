// The wire's decimals checked against a ticket's amounts.
#include "records/ticket_amounts.hpp"

#include <cmath>
#include <initializer_list>

#include <fmt/format.h>

#include "base/number_format.hpp"

namespace vellix_core::types {

namespace {

struct Amount {
  const char* field;
  const std::optional<double>& value;
  int decimals;
};

std::optional<TicketFault> first_fault(std::initializer_list<Amount> amounts, std::string_view taker,
                                       DecimalsRule rule) {
  for (const Amount& a : amounts) {
    if (!a.value) continue;
    if (format_plain_decimal(*a.value, a.decimals) == "0") {
      return TicketFault{a.field, fmt::format("The {} {} is below the smallest amount {} takes ({} decimals)",
                                              a.field, format_double(*a.value), taker, a.decimals)};
    }
    if (rule == DecimalsRule::refuse_rounding && !fits_decimals(*a.value, a.decimals)) {
      const double step = std::pow(10.0, -a.decimals);
      const double below = std::floor(*a.value / step + 1e-9) * step;
      return TicketFault{
          a.field, fmt::format("The {} {} has more decimals than {} takes ({}): it would go out as {}; the nearest "
                               "valid ones are {} and {}",
                               a.field, format_double(*a.value), taker, a.decimals,
                               format_plain_decimal(*a.value, a.decimals), format_plain_decimal(below, a.decimals),
                               format_plain_decimal(below + step, a.decimals))};
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<TicketFault> wire_amount_fault(const OrderTicket& t, const AmountDecimals& d, std::string_view taker,
                                             DecimalsRule rule) {
  const std::optional<double> quantity = t.quantity;
  return first_fault({{"quantity", quantity, d.quantity},
                      {"limit price", t.limit_price, d.price},
                      {"stop price", t.stop_price, d.price},
                      {"trailing amount", t.trail_amount, d.price},
                      {"trailing percent", t.trail_percent, kMostWireDecimals},
                      {"limit offset", t.limit_offset, d.price},
                      {"take profit", t.take_profit, d.price},
                      {"stop loss", t.stop_loss, d.price}},
                     taker, rule);
}

std::optional<TicketFault> wire_amount_fault(const OrderChange& c, const AmountDecimals& d, std::string_view taker,
                                             DecimalsRule rule) {
  return first_fault({{"quantity", c.quantity, d.quantity},
                      {"limit price", c.limit_price, d.price},
                      {"stop price", c.stop_price, d.price},
                      {"trailing amount", c.trail_amount, d.price},
                      {"trailing percent", c.trail_percent, kMostWireDecimals}},
                     taker, rule);
}

}  // namespace vellix_core::types
