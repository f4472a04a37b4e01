// OrderTable: every order TWS has reported, each with the latest status it sent, whatever
// order the two arrived in. The open-orders snapshot fills one; the order-stream thread keeps
// one up to date from that snapshot on, and sends an account's share of it whole.
//
//   OrderTable table;
//   for (auto& item : items) table.update(std::move(item));
//   auto shown = table.orders_of("DU111");
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/records.hpp"
#include "records/records.hpp"

namespace vellix_core::ibkr {

class OrderTable {
 public:
  // `own_client_id`, when known, marks the orders of every other client as such.
  explicit OrderTable(std::optional<std::int32_t> own_client_id = std::nullopt)
      : own_client_id_(own_client_id) {}

  // Takes an open order or an order status (other items are passed over). Returns the account
  // of the order whose shown form changed: an open order, or a status for an order already
  // seen; none when nothing shown changed (a status still waiting for its open order).
  std::optional<std::string> update(tws::OrderUpdate item);

  // Every order seen, in the order TWS first reported each.
  [[nodiscard]] std::vector<vellix_core::types::Order> orders() const;
  // Only the orders placed for `account` (compared exactly).
  [[nodiscard]] std::vector<vellix_core::types::Order> orders_of(const std::string& account) const;

  [[nodiscard]] bool empty() const noexcept { return arrival_.empty(); }

  // The ids in arrival order, and each as TWS last reported it (none for an id not seen).
  [[nodiscard]] const std::vector<tws::OrderId>& ids() const noexcept { return arrival_; }
  [[nodiscard]] const tws::OpenOrder* open_order(tws::OrderId id) const;
  [[nodiscard]] const tws::OrderStatus* status(tws::OrderId id) const;
  // The shown form of a seen id.
  [[nodiscard]] vellix_core::types::Order order(tws::OrderId id) const { return shown(id); }

 private:
  [[nodiscard]] vellix_core::types::Order shown(tws::OrderId id) const;

  std::optional<std::int32_t> own_client_id_;
  std::vector<tws::OrderId> arrival_;
  std::map<tws::OrderId, tws::OpenOrder> open_orders_;
  // A status may come before its open order: it is kept and applied once the order shows.
  std::map<tws::OrderId, tws::OrderStatus> statuses_;
};

}  // namespace vellix_core::ibkr
