// Short-locate push bodies as ShortLocateRequests, in both of the platform's dialects: the
// SHORT_LOCATE_ORDER list of locate orders and the single updates of the four
// SHORT_LOCATE_UPDATE/QUOTE/STATUS/REQUEST types.
//
// Both write their own debug lines and give nothing (nullopt) for a body they cannot use; the
// caller then keeps the envelope as an Unknown message.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "records/records.hpp"

namespace vellix_core::dxtrade::types {

using ::vellix_core::types::ShortLocateRequest;
using ::vellix_core::types::ShortLocateStatus;

// The state words of a locate order ("LOCATE_OFFER_RECEIVED" -> Quoted, ...); Pending for
// anything unknown.
ShortLocateStatus locate_order_status(std::string_view state) noexcept;
// The status words of a locate update ("OFFER" -> Quoted, "DECLINED" -> Declined, ...);
// Pending for anything unknown. Compared case-sensitively.
ShortLocateStatus locate_update_status(std::string_view status) noexcept;

// A SHORT_LOCATE_ORDER body: a list of locate orders, all or nothing.
std::optional<std::vector<ShortLocateRequest>> short_locate_orders_from_body(const boost::json::value& body);
// A body of one of the four update types (`message_type` names it in the debug lines).
std::optional<ShortLocateRequest> short_locate_update_from_body(std::string_view message_type,
                                                                const boost::json::value& body);

}  // namespace vellix_core::dxtrade::types
