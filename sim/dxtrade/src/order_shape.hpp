// The shape a DXtrade order body must have before the platform looks at its content: the
// members the web client sends, of their JSON types, and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>

namespace dxtrade_sim {

// What is wrong with the body's shape, e.g. "member `quantity` must be a number"; nothing
// when the shape is right. Content (known account, symbol, prices) is checked elsewhere.
std::optional<std::string> order_shape_problem(std::string_view body);

// A stop loss or take profit object (on an order or the protections request): `orderType`
// STOP or LIMIT, `priceFixed`, `quantityForProtection`, `removed`, a `fixedPrice` unless
// removed, optionally `fixedOffset`. `where` prefixes the description.
std::optional<std::string> protection_shape_problem(const boost::json::object& protection, std::string_view where);

}  // namespace dxtrade_sim
