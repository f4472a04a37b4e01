// The order side of the DXtrade handle as pure builders: request ids, the order and
// position-close bodies, and the cancel and order-history addresses. The handle's place_order,
// cancel_order, close_position and request_order_history (order_requests.cpp) send them.
//
//   OrderTicket t{"AAPL", "SELL", 100, "LIMIT", 181.5, "DAY", std::nullopt, "1001"};
//   std::string body = order_body("9120001", t, order_request_id(random_uuid_v4(), tracking), "SMART");
//   // {"accountId":"9120001","directExchange":false,"legs":[{"instrumentId":1001,...}],
//   //  "limitPrice":181.5,"orderSide":"SELL","orderType":"LIMIT","quantity":-100,...}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.hpp"

namespace vellix_core::dxtrade {

// What place_order is given, as given: nothing is checked before sending; the platform refuses
// what it does not like.
struct OrderTicket {
  std::string symbol;
  std::string side;
  double quantity = 0.0;
  std::string order_type;
  std::optional<double> price;
  std::string time_in_force;
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
};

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

// The compact order body, members in name order; `limitPrice` only for LIMIT and STOP_LIMIT
// with a price, `route` only when there is one, one leg with `instrumentId` only when the id
// parses.
[[nodiscard]] std::string order_body(std::string_view account_id, const OrderTicket& ticket,
                                     std::string_view request_id,
                                     const std::optional<std::string>& route);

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
