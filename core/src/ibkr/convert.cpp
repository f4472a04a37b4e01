#include "ibkr/convert.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "platform/text_case.hpp"

namespace vellix_core::ibkr::types {

namespace {

std::string order_type_name(const std::string& code) {
  if (code == "MKT") return "MARKET";
  if (code == "LMT") return "LIMIT";
  if (code == "STP") return "STOP";
  if (code == "STP LMT") return "STOP_LIMIT";
  if (code == "TRAIL") return "TRAIL";
  if (code == "TRAIL LIMIT") return "TRAIL_LIMIT";
  return code;
}

// Only these survive as themselves; the other TWS times in force act as a day order for the
// rest of the library. FOK stays FOK: shown as DAY, a fill-or-kill order would look as if it
// could rest.
std::string time_in_force_name(const std::string& tif) {
  if (tif == "GTC" || tif == "IOC" || tif == "GTD" || tif == "FOK") return tif;
  return "DAY";
}

std::optional<std::string> unless_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so one plus is removed first. The second
  // sign check is needed because "+-3" would otherwise be read as -3.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // Each test rejects something different: "1e999" is out of range, "12.5x" stops before the end,
  // and "inf" and "nan" parse without error but are not finite.
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string normalize_order_status(std::string_view status) {
  if (status == "ApiPending" || status == "PendingSubmit" || status == "PreSubmitted") return "PENDING";
  if (status == "Submitted") return "WORKING";
  if (status == "Filled") return "FILLED";
  if (status == "Cancelled" || status == "ApiCancelled") return "CANCELLED";
  if (status == "Inactive") return "REJECTED";
  return platform::upper_full(status);
}

records::Order order_from_ibkr(const tws::OpenOrder& open, const tws::OrderStatus* status,
                               std::optional<std::int32_t> own_client_id) {
  const tws::Order& order = open.order;
  records::Order out;
  out.account = order.account;
  out.orderId = std::to_string(open.order_id);
  out.orderChainId = out.orderId;
  out.instrument = open.contract.symbol;
  out.side = order.action == "BUY" ? "BUY" : "SELL";
  out.type = order_type_name(order.order_type);
  out.tif = time_in_force_name(order.tif);
  out.timeInForce = out.tif;
  out.status = normalize_order_status(status ? status->status : open.state.status);
  out.quantity = order.total_quantity;
  out.limitPrice = order.lmt_price;
  // auxPrice is the trigger of a stop and the distance of a trailing stop.
  if (order.order_type == "STP" || order.order_type == "STP LMT") {
    out.stopPrice = order.aux_price;
  } else if (order.order_type == "TRAIL" || order.order_type == "TRAIL LIMIT") {
    out.trailingAmount = order.aux_price;
    out.trailingPercent = order.trailing_percent;
    out.trailStopPrice = order.trail_stop_price;
    out.stopPrice = order.trail_stop_price;
    out.limitOffset = order.lmt_price_offset;
  }
  if (order.parent_id != 0) out.parentId = std::to_string(order.parent_id);
  out.ocaGroup = unless_empty(order.oca_group);
  out.clientId = order.client_id;
  if (own_client_id) out.placedByOtherClient = order.client_id != *own_client_id;
  if (status) {
    out.filledQuantity = status->filled;
    out.remainingQuantity = status->remaining;
    if (status->avg_fill_price > 0) out.averagePrice = status->avg_fill_price;
  }
  return out;
}

records::Account account_from_ibkr(const std::string& account_id) {
  records::Account account;
  account.id = account_id;
  account.account_code = account_id;
  account.currency = "USD";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "DU123" is paper, "U123" and "XDU1" are not. The live account guard in connect relies on it.
  account.paper = account_id.rfind("DU", 0) == 0;
  return account;
}

records::Position position_from_ibkr(const tws::PositionRow& row) {
  const std::string con_id = std::to_string(row.contract.con_id);
  records::Position position;
  position.uid = fmt::format("{}-{}", row.account, con_id);
  position.accountId = row.account;
  position.positionKey = records::PositionKey{con_id, row.contract.symbol};
  position.symbol = row.contract.symbol;
  position.quantity = row.position;
  // The absolute value keeps the sign of a short position out of its cost: -10 at an average of 25
  // costs 250, while quantity stays -10.
  position.cost = row.avg_cost * std::fabs(row.position);
  position.costBasis = row.avg_cost;
  return position;
}

records::SymbolSuggest suggest_from_ibkr(const tws::ContractDescription& description) {
  const tws::Contract& contract = description.contract;
  records::SymbolSuggest suggest;
  suggest.id = std::to_string(contract.con_id);
  suggest.name = contract.symbol;
  suggest.description = unless_empty(contract.description);
  suggest.type = security_type_name(contract.sec_type);
  return suggest;
}

records::Instrument instrument_from_ibkr(const tws::ContractDetails& details) {
  const tws::Contract& contract = details.contract;
  records::Instrument instrument;
  instrument.id = std::to_string(contract.con_id);
  instrument.symbol = contract.symbol;
  instrument.description = contract.description.empty() ? details.long_name : contract.description;
  instrument.type = security_type_name(contract.sec_type);
  instrument.currency = contract.currency;
  if (details.min_tick > 0) instrument.priceIncrement = details.min_tick;
  // An empty or unreadable multiplier becomes none, not 0 or 1.
  instrument.multiplier = parse_decimal(contract.multiplier);
  if (!details.trading_hours.empty()) {
    instrument.tradingHours = fmt::format("{}", fmt::join(details.trading_hours, "; "));
  }
  return instrument;
}

std::string security_type_name(std::string_view code) {
  // The size must equal the number of rows: a larger one would add empty pairs, and an empty code
  // would then match and return an empty name.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> names{{
      {"STK", "Stock"},
      {"OPT", "Option"},
      {"FUT", "Future"},
      {"IND", "Index"},
      {"FOP", "FuturesOption"},
      {"CASH", "ForexPair"},
      {"BAG", "Spread"},
      {"WAR", "Warrant"},
      {"BOND", "Bond"},
      {"CMDTY", "Commodity"},
      {"NEWS", "News"},
      {"FUND", "MutualFund"},
      {"CRYPTO", "Crypto"},
      {"CFD", "CFD"},
  }};
  for (const auto& [tws_code, name] : names) {
    if (code == tws_code) return std::string(name);
  }
  return fmt::format("Other({})", debug::to_form(code));
}

}  // namespace vellix_core::ibkr::types
