#include "ibkr/order_table.hpp"

#include <variant>

#include "ibkr/convert.hpp"

namespace vellix_core::ibkr {

std::optional<std::string> OrderTable::update(tws::OrderUpdate item) {
  if (auto* open = std::get_if<tws::OpenOrder>(&item)) {
    const tws::OrderId id = open->order_id;
    std::string account = open->order.account;
    // `second` is true only for a new id, so an order sent again replaces its data but keeps its
    // place: ids 7, 9, 7 leave `arrival_` as 7, 9.
    if (open_orders_.insert_or_assign(id, std::move(*open)).second) arrival_.push_back(id);
    return account;
  }
  if (auto* status = std::get_if<tws::OrderStatus>(&item)) {
    const tws::OrderId id = status->order_id;
    statuses_.insert_or_assign(id, std::move(*status));
    if (const auto seen = open_orders_.find(id); seen != open_orders_.end()) {
      return seen->second.order.account;
    }
  }
  return std::nullopt;
}

records::Order OrderTable::shown(tws::OrderId id) const {
  const auto status = statuses_.find(id);
  return types::order_from_ibkr(open_orders_.at(id),
                                status == statuses_.end() ? nullptr : &status->second, own_client_id_);
}

const tws::OpenOrder* OrderTable::open_order(tws::OrderId id) const {
  const auto found = open_orders_.find(id);
  return found == open_orders_.end() ? nullptr : &found->second;
}

const tws::OrderStatus* OrderTable::status(tws::OrderId id) const {
  const auto found = statuses_.find(id);
  return found == statuses_.end() ? nullptr : &found->second;
}

std::vector<records::Order> OrderTable::orders() const {
  std::vector<records::Order> out;
  out.reserve(arrival_.size());
  for (const tws::OrderId id : arrival_) out.push_back(shown(id));
  return out;
}

std::vector<records::Order> OrderTable::orders_of(const std::string& account) const {
  std::vector<records::Order> out;
  for (const tws::OrderId id : arrival_) {
    if (open_orders_.at(id).order.account == account) out.push_back(shown(id));
  }
  return out;
}

}  // namespace vellix_core::ibkr
