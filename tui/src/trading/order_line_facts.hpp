// The screen's figures the order line's preview reads: the broker, the account, the line's
// symbol's quote and details, the equity and the [tui] limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/screen_state.hpp"
#include "trading/order_line_preview.hpp"

namespace vellix_tui {

// The preview of `line` as the screen stands: `focus` is the symbol when the line names none.
[[nodiscard]] OrderLinePreview screen_order_line_preview(std::string_view line,
                                                         const std::optional<std::string>& focus,
                                                         const ScreenState& state,
                                                         const RailSettings& limits);

}  // namespace vellix_tui
