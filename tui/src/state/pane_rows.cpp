// Row lists of the three panes.
#include "state/pane_rows.hpp"

#include "broker/protection.hpp"

namespace vellix_tui {

std::vector<RowKey> pane_rows(const ScreenState& state, Pane pane) {
  std::vector<RowKey> rows;
  const auto& app = state.app();
  switch (pane) {
    case Pane::watchlist:
      for (auto& symbol : state.watched_symbols()) rows.push_back({symbol, symbol, 0});
      break;
    case Pane::positions:
      for (std::size_t i = 0; i < app.positions.size(); ++i) {
        std::string symbol = position_symbol(app.positions[i]);
        rows.push_back({symbol, symbol, i});
      }
      break;
    case Pane::orders: {
      const auto account = app.current_account_id();
      for (std::size_t i = 0; i < app.orders.size(); ++i) {
        const auto& order = app.orders[i];
        if (!vellix_core::broker::is_working(order)) continue;
        // A broker may report the orders of every account it manages.
        if (account && order.account && !order.account->empty() && *order.account != *account) continue;
        rows.push_back({order_key(order), order.instrument.value_or("?"), i});
      }
      break;
    }
    case Pane::log: break;
  }
  return rows;
}

}  // namespace vellix_tui
