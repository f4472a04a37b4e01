// Which orders are still working: every order whose status is not final.
#pragma once

#include "records/records.hpp"

namespace vellix_tui {

// Final: COMPLETED, FILLED, CANCELED, CANCELLED, REJECTED, EXPIRED (any case), or DXtrade's
// finalStatus true. An order without a status is still working: nothing says it ended.
[[nodiscard]] bool is_working(const vellix_core::types::Order& order);

}  // namespace vellix_tui
