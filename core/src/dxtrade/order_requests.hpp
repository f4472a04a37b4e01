// The order side of the DXtrade handle as pure builders: request ids, the order and
// position-close bodies, and the cancel and order-history addresses. The handle's place_order,
// cancel_order, close_position and request_order_history (order_requests.cpp) send them.
//
//   types::OrderTicket t{.symbol = "AAPL", .side = OrderSide::Sell, .type = OrderType::Stop,
//                        .quantity = 100, .stop_price = 170.0, .instrument_id = "1001"};
//   std::string body = order_body("9120001", t, order_request_id(random_uuid_v4(), tracking),
//                                 "SMART", WireDecimals{2, 0});
//   // {"accountId":"9120001","directExchange":false,"legs":[{"instrumentId":1001,...}],
//   //  "orderSide":"SELL","orderType":"STOP","quantity":-100,...,"stopPrice":170,...}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/random.hpp"
#include "records/order_ticket.hpp"
#include "records/ticket_amounts.hpp"

namespace vellix_core::dxtrade {

// 1000..9999: the UUID's 16 bytes as one big-endian number, modulo 9000, plus 1000.
[[nodiscard]] int request_uid_number(const platform::Uuid& uuid);
// "gwt-uid-{n}-{tracking id}"; ends in the hyphen when the tracking id is empty.
[[nodiscard]] std::string order_request_id(const platform::Uuid& uuid, std::string_view tracking_id);
// "gwt-uid-{n}-{second UUID as text}".
[[nodiscard]] std::string close_request_id(const platform::Uuid& uuid, const platform::Uuid& second);

// An optional "+" or "-", then decimal digits only, within the signed 64-bit range.
[[nodiscard]] std::optional<std::int64_t> parse_instrument_id(std::string_view text);

// The quantity as sent, as JSON text: minus the magnitude for the side "SELL" exactly, the
// magnitude otherwise; a JSON integer when non-zero and whole (saturated to 64 bits, which is
// also where infinities go), else a JSON float (0 as 0.0); NaN as null.
[[nodiscard]] std::string signed_quantity_json(std::string_view side, double quantity);

// How many decimals the instrument's prices and quantities carry on the wire.
using WireDecimals = ::vellix_core::types::AmountDecimals;

// The quantity as sent: plain decimal, minus for a sale, at most `decimals` after the point.
[[nodiscard]] std::string wire_quantity(types::OrderSide side, double quantity, int decimals);

// A stop loss (a STOP) or take profit (a LIMIT) as the platform's protection object, members
// in name order; a removal carries no price.
struct Protection {
  enum class Kind { stop_loss, take_profit };
  Kind kind = Kind::stop_loss;
  std::optional<double> price;  // absent: removed
  // As written into `quantityForProtection`: unsigned on an order, signed like the position
  // on the protections request.
  std::string quantity;
};
[[nodiscard]] std::string protection_json(const Protection& protection, int price_decimals);

// The compact order body, members in name order: `limitPrice` for LIMIT and STOP_LIMIT,
// `stopPrice` for STOP and STOP_LIMIT, `stopLoss` / `takeProfit` for a bracket, `route` only
// when there is one, one leg with `instrumentId` only when the id parses. Amounts are plain
// decimals at the instrument's decimals. The ticket is one check_ticket passed.
[[nodiscard]] std::string order_body(std::string_view account_id, const types::OrderTicket& ticket,
                                     std::string_view request_id,
                                     const std::optional<std::string>& route,
                                     const WireDecimals& decimals);

// {"positionKey":{"instrumentId":N,"positionCode":..},"protectionOrders":[..]}.
[[nodiscard]] std::string protections_body(std::int64_t instrument_id, std::string_view position_code,
                                           const std::vector<Protection>& protections,
                                           int price_decimals);

// {"positionKey":{"accountId":..,"positionCode":..,"symbol":..},"requestId":..}; the account
// id is left out when there is none.
[[nodiscard]] std::string close_position_body(const std::optional<std::string>& account_id,
                                              std::string_view position_code,
                                              std::string_view symbol,
                                              std::string_view request_id);

// base + "/api/orders/cancel?accountId=..&orderChainId=..", both values percent-encoded.
[[nodiscard]] std::string cancel_order_url(std::string_view base_url, std::string_view account_id,
                                           std::string_view order_chain_id);

// base + "/api/orders/historyToOrders?from={from}&to={to}".
[[nodiscard]] std::string order_history_url(std::string_view base_url, std::int64_t from,
                                            std::int64_t to);

}  // namespace vellix_core::dxtrade
