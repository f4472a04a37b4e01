// The push book's folding and waiting.
#include "dxtrade/push_book.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace vellix_core::dxtrade {

void PushBook::seed(const state::AppState& state) {
  std::lock_guard lock(mutex_);
  instruments_ = state.instruments;
  if (auto account = state.current_account_id()) {
    accounts_[*account] = View{state.orders, state.positions};
  }
  for (const auto& [account, orders] : state.buffered_orders) accounts_[account].orders = orders;
  for (const auto& [account, positions] : state.buffered_positions) accounts_[account].positions = positions;
}

void PushBook::apply(const broker::BrokerEvent& event) {
  {
    std::lock_guard lock(mutex_);
    std::visit(
        [this](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, broker::event::Orders>) {
            accounts_[e.account_id].orders = e.orders;
          } else if constexpr (std::is_same_v<E, broker::event::Positions>) {
            accounts_[e.account_id].positions = e.positions;
          } else if constexpr (std::is_same_v<E, broker::event::Instruments>) {
            for (const auto& instrument : e.instruments) {
              auto known = std::find_if(instruments_.begin(), instruments_.end(),
                                        [&](const types::Instrument& i) { return i.symbol == instrument.symbol; });
              if (known != instruments_.end()) {
                *known = instrument;
              } else {
                instruments_.push_back(instrument);
              }
            }
          }
        },
        event);
  }
  changed_.notify_all();
}

void PushBook::set_streaming(bool on) {
  {
    std::lock_guard lock(mutex_);
    streaming_ = on;
    if (!on) closed_ = true;
  }
  changed_.notify_all();
}

bool PushBook::streaming() const {
  std::lock_guard lock(mutex_);
  return streaming_;
}

std::optional<types::Instrument> PushBook::instrument(const std::string& symbol) const {
  std::lock_guard lock(mutex_);
  for (const auto& i : instruments_) {
    if (i.symbol == symbol) return i;
  }
  return std::nullopt;
}

PushBook::View PushBook::view(const std::string& account_id) const {
  std::lock_guard lock(mutex_);
  auto found = accounts_.find(account_id);
  return found == accounts_.end() ? View{} : found->second;
}

WaitEnd PushBook::wait_for(const std::string& account_id, std::chrono::steady_clock::time_point deadline,
                           const std::function<bool(const View&)>& shown) const {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto found = accounts_.find(account_id);
    if (shown(found == accounts_.end() ? View{} : found->second)) return WaitEnd::shown;
    if (closed_) return WaitEnd::closed;
    if (!streaming_) return WaitEnd::not_streaming;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      found = accounts_.find(account_id);
      return shown(found == accounts_.end() ? View{} : found->second) ? WaitEnd::shown : WaitEnd::timed_out;
    }
  }
}

const types::Order* find_order(const PushBook::View& view, const std::string& order_chain_id) {
  for (const auto& o : view.orders) {
    if (o.orderChainId == order_chain_id || (!o.orderChainId && o.orderId == order_chain_id)) return &o;
  }
  return nullptr;
}

const types::Position* find_position_by_code(const PushBook::View& view, const std::string& code) {
  for (const auto& p : view.positions) {
    if (p.positionKey && p.positionKey->positionCode == code) return &p;
  }
  return nullptr;
}

const types::Position* find_position_by_symbol(const PushBook::View& view, const std::string& symbol) {
  for (const auto& p : view.positions) {
    if (p.symbol == symbol) return &p;
  }
  return nullptr;
}

std::optional<std::string> order_symbol(const types::Order& order) {
  if (order.legs && !order.legs->empty() && order.legs->front().instrument) return order.legs->front().instrument;
  return order.instrument;
}

bool is_working(const types::Order& order) {
  if (order.finalStatus == true) return false;
  const std::string status = order.status.value_or("");
  return status != "CANCELED" && status != "COMPLETED" && status != "FILLED" && status != "REJECTED" &&
         status != "EXPIRED";
}

}  // namespace vellix_core::dxtrade
