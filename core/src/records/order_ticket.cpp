#include "records/order_ticket.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace vellix_core::types {
namespace {

template <typename Enum>
struct Word {
  Enum value;
  std::string_view text;
};

constexpr std::array<Word<OrderSide>, 2> kSides = {{{OrderSide::Buy, "BUY"}, {OrderSide::Sell, "SELL"}}};
constexpr std::array<Word<OrderType>, 6> kTypes = {{
    {OrderType::Market, "MARKET"},
    {OrderType::Limit, "LIMIT"},
    {OrderType::Stop, "STOP"},
    {OrderType::StopLimit, "STOP_LIMIT"},
    {OrderType::Trail, "TRAIL"},
    {OrderType::TrailLimit, "TRAIL_LIMIT"},
}};
constexpr std::array<Word<OrderType>, 6> kTwsTypes = {{
    {OrderType::Market, "MKT"},
    {OrderType::Limit, "LMT"},
    {OrderType::Stop, "STP"},
    {OrderType::StopLimit, "STP LMT"},
    {OrderType::Trail, "TRAIL"},
    {OrderType::TrailLimit, "TRAIL LIMIT"},
}};
constexpr std::array<Word<TimeInForce>, 5> kTimesInForce = {{
    {TimeInForce::Day, "DAY"},
    {TimeInForce::Gtc, "GTC"},
    {TimeInForce::Ioc, "IOC"},
    {TimeInForce::Fok, "FOK"},
    {TimeInForce::Gtd, "GTD"},
}};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != b[i]) return false;
  }
  return true;
}

template <typename Enum, std::size_t N>
std::string_view word_of(const std::array<Word<Enum>, N>& words, Enum value) {
  for (const auto& word : words) {
    if (word.value == value) return word.text;
  }
  return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> parse_word(const std::array<Word<Enum>, N>& words, std::string_view text) {
  for (const auto& word : words) {
    if (same_letters(text, word.text)) return word.value;
  }
  return std::nullopt;
}

TicketFault fault(std::string field, std::string text) {
  return TicketFault{std::move(field), std::move(text)};
}

// A quantity or price must be a real amount: zero, negative, NaN and infinity are typing
// mistakes or overflows, never something to send.
std::optional<TicketFault> check_amount(std::string_view field, const std::optional<double>& value) {
  if (!value) return std::nullopt;
  if (!std::isfinite(*value) || *value <= 0.0) {
    return fault(std::string(field),
                 fmt::format("The {} must be a finite number above zero, not {}", field, *value));
  }
  return std::nullopt;
}

std::optional<TicketFault> check_symbol(const std::string& symbol, const TicketLimits& limits) {
  if (symbol.empty()) return fault("symbol", "The symbol is empty");
  for (const char c : symbol) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ' ' || byte < 0x20 || byte == 0x7f) {
      return fault("symbol", "The symbol holds a space or a control character");
    }
  }
  if (symbol.size() > limits.max_symbol_length) {
    return fault("symbol", fmt::format("The symbol is longer than {} characters",
                                       limits.max_symbol_length));
  }
  return std::nullopt;
}

std::optional<TicketFault> check_prices_for_type(const OrderTicket& t) {
  const std::string_view type = order_type_word(t.type);
  if (needs_limit_price(t.type) && !t.limit_price) {
    return fault("limit price", fmt::format("A {} order needs a limit price", type));
  }
  if (!needs_limit_price(t.type) && t.limit_price) {
    return fault("limit price", fmt::format("A {} order carries no limit price", type));
  }
  if (needs_stop_price(t.type) && !t.stop_price) {
    return fault("stop price", fmt::format("A {} order needs a stop price", type));
  }
  if (!needs_stop_price(t.type) && !is_trailing(t.type) && t.stop_price) {
    return fault("stop price", fmt::format("A {} order carries no stop price", type));
  }
  if (is_trailing(t.type)) {
    if (t.trail_amount && t.trail_percent) {
      return fault("trailing amount",
                   fmt::format("A {} order takes a trailing amount or a trailing percent, not both", type));
    }
    if (!t.trail_amount && !t.trail_percent) {
      return fault("trailing amount",
                   fmt::format("A {} order needs a trailing amount or a trailing percent", type));
    }
  } else if (t.trail_amount || t.trail_percent) {
    return fault("trailing amount", fmt::format("A {} order carries no trailing amount", type));
  }
  if (t.type == OrderType::TrailLimit && !t.limit_offset) {
    return fault("limit offset", "A TRAIL_LIMIT order needs a limit offset");
  }
  if (t.type != OrderType::TrailLimit && t.limit_offset) {
    return fault("limit offset", fmt::format("A {} order carries no limit offset", type));
  }
  return std::nullopt;
}

// A buy's take profit sits above its entry and its stop loss below; a sell's the other way.
std::optional<TicketFault> check_bracket(const OrderTicket& t) {
  if (!t.is_bracket()) return std::nullopt;
  if (is_trailing(t.type)) {
    return fault("take profit", "A trailing order cannot carry a take profit or a stop loss");
  }
  if (t.exit_time_in_force && *t.exit_time_in_force != TimeInForce::Day &&
      *t.exit_time_in_force != TimeInForce::Gtc) {
    return fault("exit time in force", "The exits' time in force is DAY or GTC");
  }
  const bool buy = t.side == OrderSide::Buy;
  const std::string_view side = side_word(t.side);
  if (const auto entry = entry_price(t)) {
    if (t.take_profit && (buy ? *t.take_profit <= *entry : *t.take_profit >= *entry)) {
      return fault("take profit",
                   fmt::format("The take profit {} of a {} at {} is on the losing side", *t.take_profit,
                               side, *entry));
    }
    if (t.stop_loss && (buy ? *t.stop_loss >= *entry : *t.stop_loss <= *entry)) {
      return fault("stop loss", fmt::format("The stop loss {} of a {} at {} is on the winning side",
                                            *t.stop_loss, side, *entry));
    }
  }
  if (t.take_profit && t.stop_loss && (buy ? *t.stop_loss >= *t.take_profit : *t.stop_loss <= *t.take_profit)) {
    return fault("stop loss", fmt::format("The stop loss {} of a {} must be {} its take profit {}",
                                          *t.stop_loss, side, buy ? "below" : "above", *t.take_profit));
  }
  return std::nullopt;
}

}  // namespace

std::string_view side_word(OrderSide side) noexcept { return word_of(kSides, side); }
std::string_view order_type_word(OrderType type) noexcept { return word_of(kTypes, type); }
std::string_view time_in_force_word(TimeInForce tif) noexcept { return word_of(kTimesInForce, tif); }
OrderSide opposite(OrderSide side) noexcept {
  return side == OrderSide::Buy ? OrderSide::Sell : OrderSide::Buy;
}

std::optional<OrderSide> parse_order_side(std::string_view text) { return parse_word(kSides, text); }
std::optional<OrderType> parse_order_type(std::string_view text) { return parse_word(kTypes, text); }
std::optional<TimeInForce> parse_time_in_force(std::string_view text) {
  return parse_word(kTimesInForce, text);
}

std::string_view tws_order_type(OrderType type) noexcept { return word_of(kTwsTypes, type); }
std::optional<OrderType> order_type_from_tws(std::string_view text) {
  for (const auto& word : kTwsTypes) {
    if (text == word.text) return word.value;
  }
  // TWS writes some types without the space in what it reports back.
  if (text == "STPLMT") return OrderType::StopLimit;
  if (text == "TRAILLIMIT" || text == "TRAIL LMT") return OrderType::TrailLimit;
  return std::nullopt;
}

bool needs_limit_price(OrderType type) noexcept {
  return type == OrderType::Limit || type == OrderType::StopLimit;
}
bool needs_stop_price(OrderType type) noexcept {
  return type == OrderType::Stop || type == OrderType::StopLimit;
}
bool is_trailing(OrderType type) noexcept {
  return type == OrderType::Trail || type == OrderType::TrailLimit;
}

std::optional<double> entry_price(const OrderTicket& ticket) noexcept {
  switch (ticket.type) {
    case OrderType::Limit:
    case OrderType::StopLimit:
      return ticket.limit_price;
    case OrderType::Stop:
      return ticket.stop_price;
    case OrderType::Market:
    case OrderType::Trail:
    case OrderType::TrailLimit:
      break;
  }
  return std::nullopt;
}

std::optional<TicketFault> check_ticket(const OrderTicket& t, const TicketLimits& limits) {
  if (auto f = check_symbol(t.symbol, limits)) return f;
  if (auto f = check_amount("quantity", t.quantity)) return f;
  if (auto f = check_amount("limit price", t.limit_price)) return f;
  if (auto f = check_amount("stop price", t.stop_price)) return f;
  if (auto f = check_amount("trailing amount", t.trail_amount)) return f;
  if (auto f = check_amount("trailing percent", t.trail_percent)) return f;
  if (auto f = check_amount("limit offset", t.limit_offset)) return f;
  if (auto f = check_amount("take profit", t.take_profit)) return f;
  if (auto f = check_amount("stop loss", t.stop_loss)) return f;
  if (t.time_in_force == TimeInForce::Gtd) {
    return fault("time in force", "GTD needs an expiry date, which vellix does not send: use DAY or GTC");
  }
  if (t.trail_percent && *t.trail_percent >= 100.0) {
    return fault("trailing percent",
                 fmt::format("The trailing percent must be below 100, not {}", *t.trail_percent));
  }
  if (auto f = check_prices_for_type(t)) return f;
  return check_bracket(t);
}

}  // namespace vellix_core::types
