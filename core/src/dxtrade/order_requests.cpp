// Orders, cancels, position closes and the order-history request: the bodies and addresses,
// and the handle operations that send them.
#include "dxtrade/order_requests.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/auth.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/request_answer.hpp"
#include "dxtrade/session.hpp"
#include "dxtrade/ticket_wire.hpp"
#include "dxtrade/order_answers.hpp"
#include "platform/json.hpp"
#include "base/number_format.hpp"
#include "records/signed_decimal.hpp"

namespace vellix_core::dxtrade {

namespace {

using platform::HttpMethod;

// Request bodies are written as JSON text piece by piece into one string, and the handle's
// operations send them over its HTTP client. The builders are pure: random UUIDs, the account and
// the tracking id come in as arguments from the handle methods. An order's text is built once and
// posted twice, first to the pre-check address and then to the order address. Strings pass through
// platform::append_json_string and cancel's query values through auth::percent_encode_query_value,
// but braces and commas are plain literals, so a new member must bring its own separator.
void append_member_name(std::string& out, std::string_view name) {
  platform::append_json_string(out, name);
  out += ':';
}

// A double as JSON: shortest round-trip text with a fraction part, null when not finite.
void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  append_double(out, value);
}

// A price as the platform's own client writes it: plain decimal with a fraction part
// ("181.5", "140.0"), never an exponent.
std::string wire_price(double value, int decimals) {
  std::string text = format_plain_decimal(value, decimals);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace

int request_uid_number(const platform::Uuid& uuid) {
  // (256 * r + b) mod 9000 byte by byte is the 128-bit number mod 9000 without 128-bit math.
  unsigned remainder = 0;
  // The remainder stays below 9000, so a step reaches at most 8999 * 256 + 255 = 2303999 and
  // cannot overflow. A UUID that is zero except for its last two bytes 0x23 0x28 goes 35, then 35
  // * 256 + 40 = 9000, which leaves 0 and gives the id number 1000.
  for (const std::uint8_t b : uuid) remainder = (remainder * 256 + b) % 9000;
  return static_cast<int>(remainder) + 1000;
}

std::string order_request_id(const platform::Uuid& uuid, std::string_view tracking_id) {
  return fmt::format("gwt-uid-{}-{}", request_uid_number(uuid), tracking_id);
}

std::string close_request_id(const platform::Uuid& uuid, const platform::Uuid& second) {
  return fmt::format("gwt-uid-{}-{}", request_uid_number(uuid), platform::uuid_text(second));
}

// Text that does not parse gives nullopt, which order_body treats like a ticket without an
// instrument id.
std::optional<std::int64_t> parse_instrument_id(std::string_view text) {
  return parse_signed_decimal<std::int64_t>(text);
}

std::string signed_quantity_json(std::string_view side, double quantity) {
  if (std::isnan(quantity)) return "null";
  // The incoming sign is dropped and the side alone decides: -100 with "BUY" becomes 100, and 100
  // with "SELL" becomes -100. Any other spelling, "sell" included, counts as positive.
  const double magnitude = std::fabs(quantity);
  const double signed_value = side == "SELL" ? -magnitude : magnitude;
  // Infinity equals its own truncation, so it takes this branch too and is saturated below instead
  // of becoming null.
  if (quantity != 0.0 && std::trunc(signed_value) == signed_value) {
    // 2^63 is exactly representable; anything from there up (infinity too) saturates.
    constexpr double kTwo63 = 9223372036854775808.0;
    std::int64_t whole = 0;
    // Casting a double outside the 64-bit range is undefined behaviour, so both ends are tested
    // before the cast. The upper test includes 2^63, one above the largest integer; the lower one
    // excludes -2^63, which is itself the smallest.
    if (signed_value >= kTwo63) {
      whole = std::numeric_limits<std::int64_t>::max();
    } else if (signed_value < -kTwo63) {
      whole = std::numeric_limits<std::int64_t>::min();
    } else {
      whole = static_cast<std::int64_t>(signed_value);
    }
    return fmt::format("{}", whole);
  }
  // Only zero and fractional quantities get here, for example 2.5 with "SELL" as -2.5.
  std::string text;
  append_json_double(text, signed_value);
  return text;
}

std::string wire_quantity(types::OrderSide side, double quantity, int decimals) {
  const double magnitude = std::fabs(quantity);
  return format_plain_decimal(side == types::OrderSide::Sell ? -magnitude : magnitude, decimals);
}

std::string protection_json(const Protection& protection, int price_decimals) {
  std::string out = "{";
  if (protection.price) {
    out += "\"fixedPrice\":";
    out += wire_price(*protection.price, price_decimals);
    out += ',';
  }
  out += protection.kind == Protection::Kind::stop_loss ? "\"orderType\":\"STOP\"" : "\"orderType\":\"LIMIT\"";
  out += ",\"priceFixed\":true,\"quantityForProtection\":";
  out += protection.quantity;
  out += protection.price ? ",\"removed\":false}" : ",\"removed\":true}";
  return out;
}

std::string order_body(std::string_view account_id, const types::OrderTicket& ticket,
                       std::string_view request_id, const std::optional<std::string>& route,
                       const WireDecimals& decimals) {
  const auto price = [&](double value) { return wire_price(value, decimals.price); };
  std::string body = "{";
  append_member_name(body, "accountId");
  platform::append_json_string(body, account_id);
  body += ",\"directExchange\":false,\"legs\":[{";
  if (ticket.instrument_id) {
    if (auto id = parse_instrument_id(*ticket.instrument_id)) {
      body += fmt::format("\"instrumentId\":{},", *id);
    }
  }
  append_member_name(body, "positionEffect");
  platform::append_json_string(body, ticket.position_effect.value_or("OPENING"));
  body += ",\"ratioQuantity\":1,";
  append_member_name(body, "symbol");
  platform::append_json_string(body, ticket.symbol);
  body += "}],";
  if (ticket.limit_price && types::needs_limit_price(ticket.type)) {
    body += "\"limitPrice\":" + price(*ticket.limit_price) + ',';
  }
  append_member_name(body, "orderSide");
  platform::append_json_string(body, types::side_word(ticket.side));
  body += ',';
  append_member_name(body, "orderType");
  platform::append_json_string(body, types::order_type_word(ticket.type));
  body += ',';
  append_member_name(body, "quantity");
  body += wire_quantity(ticket.side, ticket.quantity, decimals.quantity);
  body += ',';
  append_member_name(body, "requestId");
  platform::append_json_string(body, request_id);
  body += ',';
  if (route) {
    append_member_name(body, "route");
    platform::append_json_string(body, *route);
    body += ',';
  }
  // The exits protect the whole entry; the order call writes their quantity unsigned.
  const std::string exit_quantity = format_plain_decimal(std::fabs(ticket.quantity), decimals.quantity);
  if (ticket.stop_loss) {
    body += "\"stopLoss\":" +
            protection_json({Protection::Kind::stop_loss, ticket.stop_loss, exit_quantity}, decimals.price) + ',';
  }
  if (ticket.stop_price && types::needs_stop_price(ticket.type)) {
    body += "\"stopPrice\":" + price(*ticket.stop_price) + ',';
  }
  if (ticket.take_profit) {
    body += "\"takeProfit\":" +
            protection_json({Protection::Kind::take_profit, ticket.take_profit, exit_quantity}, decimals.price) +
            ',';
  }
  append_member_name(body, "timeInForce");
  platform::append_json_string(body, types::time_in_force_word(ticket.time_in_force));
  body += '}';
  return body;
}

std::string protections_body(std::int64_t instrument_id, std::string_view position_code,
                             const std::vector<Protection>& protections, int price_decimals) {
  std::string body = fmt::format("{{\"positionKey\":{{\"instrumentId\":{},", instrument_id);
  append_member_name(body, "positionCode");
  platform::append_json_string(body, position_code);
  body += "},\"protectionOrders\":[";
  for (std::size_t i = 0; i < protections.size(); ++i) {
    if (i > 0) body += ',';
    body += protection_json(protections[i], price_decimals);
  }
  body += "]}";
  return body;
}

std::string close_position_body(const std::optional<std::string>& account_id,
                                std::string_view position_code, std::string_view symbol,
                                std::string_view request_id) {
  std::string body = "{\"positionKey\":{";
  // Only a missing account id is left out; one that is present but empty is still written, as "".
  if (account_id) {
    append_member_name(body, "accountId");
    platform::append_json_string(body, *account_id);
    body += ',';
  }
  append_member_name(body, "positionCode");
  platform::append_json_string(body, position_code);
  body += ',';
  append_member_name(body, "symbol");
  platform::append_json_string(body, symbol);
  body += "},";
  append_member_name(body, "requestId");
  platform::append_json_string(body, request_id);
  body += '}';
  return body;
}

std::string cancel_order_url(std::string_view base_url, std::string_view account_id,
                             std::string_view order_chain_id) {
  return fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", base_url,
                     auth::percent_encode_query_value(account_id),
                     auth::percent_encode_query_value(order_chain_id));
}

std::string order_history_url(std::string_view base_url, std::int64_t from, std::int64_t to) {
  return fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url, from, to);
}

std::optional<types::Instrument> DxTradeHandle::instrument_of(const std::string& symbol) const {
  // Only what the push channel brought: asking here would put a request on the wire ahead of
  // a refusal, and the platform refuses an instrument it does not know by itself.
  return book_->instrument(symbol);
}

Result<WireDecimals> DxTradeHandle::amount_decimals(const std::string& symbol) {
  const auto instrument = instrument_of(symbol);
  return instrument ? wire_decimals(*instrument) : WireDecimals{};
}

Result<WireDecimals> DxTradeHandle::vet_ticket(const types::OrderTicket& ticket) const {
  if (types::is_trailing(ticket.type)) {
    return Error::http("Trailing stops are not supported on DXtrade", Error::Cause::unsupported);
  }
  if (auto fault = types::check_ticket(ticket, types::TicketLimits{})) {
    return Error::http(fault->text, Error::Cause::invalid_input);
  }
  WireDecimals decimals;
  if (auto instrument = instrument_of(ticket.symbol)) {
    if (auto fault = instrument_fault(ticket, *instrument)) return Error::http(*fault, Error::Cause::invalid_input);
    decimals = wire_decimals(*instrument);
  }
  // An amount written as 0 would reach the platform as another order.
  if (auto fault = ::vellix_core::types::wire_amount_fault(ticket, decimals, "the platform",
                                                           ::vellix_core::types::DecimalsRule::refuse_zero)) {
    return Error::http(fault->text, Error::Cause::invalid_input);
  }
  return decimals;
}

Result<std::string> DxTradeHandle::send_ticket(const types::OrderTicket& ticket) {
  auto decimals = vet_ticket(ticket);
  if (!decimals) return std::move(decimals).error();
  return send_vetted(ticket, *decimals);
}

Result<std::string> DxTradeHandle::send_vetted(const types::OrderTicket& ticket, const WireDecimals& decimals) {
  const std::string account = account_id().value_or("");
  const std::string body = order_body(account, ticket,
                                      order_request_id(platform::random_uuid_v4(), tracking_id_),
                                      default_stock_route_, decimals);
  debug::print_line("[order] payload: {}", body);

  // One header list for the pre-check and the order: it goes out exactly as it was checked.
  const platform::HttpHeaders headers = auth_headers();
  if (pre_check_ == PreCheck::before_order) {
    const std::string check_url = base_url_ + "/api/prospectiveMetrics/orders/single";
    debug::print_line("[order] POST {} (pre-check)", check_url);
    const platform::HttpOutcome check = http_.send({HttpMethod::Post, check_url, headers, body});
    if (check.ok()) {
      debug::print_line("[order] pre-check response: {}",
                        debug::cut_chars(answer_text(check.response().body), 500));
    } else {
      debug::print_line("[order] pre-check failed (continuing): {}", check.description());
    }
  }

  const std::string order_url = base_url_ + "/api/orders/single";
  debug::print_line("[order] POST {} (order)", order_url);
  return order_answer_or_error(http_, http_.send({HttpMethod::Post, order_url, headers, body}),
                               "check `vellix-cli orders` before placing it again", "nothing was placed");
}

Result<std::string> DxTradeHandle::place_order(const std::string& symbol, const std::string& side,
                                               double quantity, const std::string& order_type,
                                               std::optional<double> price,
                                               const std::string& time_in_force,
                                               const std::optional<std::string>& position_effect,
                                               const std::optional<std::string>& instrument_id) {
  auto ticket = ticket_from_words(symbol, side, quantity, order_type, price, time_in_force, position_effect,
                                  instrument_id);
  if (!ticket) return std::move(ticket).error();
  return send_ticket(*ticket);
}

Result<broker::OrderAnswer> DxTradeHandle::place_ticket(const types::OrderTicket& ticket) {
  auto sent = send_ticket(ticket);
  if (!sent) return std::move(sent).error();
  broker::OrderAnswer answer = order_answer(*sent);
  if (ticket.is_bracket()) answer.text += check_bracket_exits(ticket, answer);
  return answer;
}

Result<std::string> DxTradeHandle::cancel_order(const std::string& account_id,
                                                const std::string& order_chain_id) {
  return order_answer_or_error(http_,
                               http_.send({HttpMethod::Delete,
                                           cancel_order_url(base_url_, account_id, order_chain_id),
                                           auth_headers(), std::nullopt}),
                               "check `vellix-cli orders` to see whether it is still working",
                               "the order was not cancelled");
}

Result<std::string> DxTradeHandle::close_position(const std::string& position_code,
                                                  const std::string& symbol) {
  const std::optional<std::string> account = account_id();
  const std::string body = close_position_body(
      account, position_code, symbol,
      close_request_id(platform::random_uuid_v4(), platform::random_uuid_v4()));
  return order_answer_or_error(
      http_, http_.send({HttpMethod::Post, base_url_ + "/api/positions/close", auth_headers(), body}),
      "check `vellix-cli positions` before closing it again", "the position was not closed");
}

Result<void> DxTradeHandle::request_order_history(std::int64_t from, std::int64_t to) {
  const std::string url = order_history_url(base_url_, from, to);
  if (debug_enabled()) debug::print_line("[orders] POST {}", url);
  const platform::HttpOutcome outcome = http_.send({HttpMethod::Post, url, auth_headers(), std::nullopt});
  if (!outcome.ok()) {
    if (debug_enabled()) debug::print_line("[orders] historyToOrders failed: {}", outcome.description());
    // A request that never reached the platform must not look like one that did: callers
    // would wait for orders that were never asked for.
    return request_error(http_, outcome);
  }
  if (debug_enabled()) debug::write_line("[orders] historyToOrders request accepted");
  return ok();
}

}  // namespace vellix_core::dxtrade
