// The shape a DXtrade order body must have before the platform looks at its content: the
// members the web client sends, of their JSON types, and nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dxtrade_sim {

// What is wrong with the body's shape, e.g. "member `quantity` must be a number"; nothing
// when the shape is right. Content (known account, symbol, prices) is checked elsewhere.
std::optional<std::string> order_shape_problem(std::string_view body);

}  // namespace dxtrade_sim
