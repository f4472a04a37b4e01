// PushBook: what the push channel last showed of orders, positions and instruments, shared
// between the push thread (which folds events in) and the handle's calls that must see the
// platform confirm something (a cancel, a fill, a protection) before they go on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "broker/broker_event.hpp"
#include "broker/state.hpp"
#include "records/records.hpp"

namespace vellix_core::dxtrade {

// What the book held when a wait ended, and why it ended.
enum class WaitEnd { shown, timed_out, closed, not_streaming };

class PushBook {
 public:
  struct View {
    std::vector<types::Order> orders;
    std::vector<types::Position> positions;
  };

  // The state collected at connect: instruments, and the current account's orders and
  // positions.
  void seed(const state::AppState& state);
  // Called by the push thread for each event; wakes every waiter.
  void apply(const broker::BrokerEvent& event);
  void set_streaming(bool on);
  bool streaming() const;

  std::optional<types::Instrument> instrument(const std::string& symbol) const;
  View view(const std::string& account_id) const;

  // Waits until `shown(view)` holds, the deadline passes or the push channel closes.
  WaitEnd wait_for(const std::string& account_id, std::chrono::steady_clock::time_point deadline,
                   const std::function<bool(const View&)>& shown) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool streaming_ = false;
  bool closed_ = false;
  std::vector<types::Instrument> instruments_;
  std::map<std::string, View> accounts_;
};

// The order of a chain in a view, and the position of a symbol or code.
const types::Order* find_order(const PushBook::View& view, const std::string& order_chain_id);
const types::Position* find_position_by_code(const PushBook::View& view, const std::string& code);
const types::Position* find_position_by_symbol(const PushBook::View& view, const std::string& symbol);
// The symbol an order trades: its first leg's instrument, else its instrument member.
std::optional<std::string> order_symbol(const types::Order& order);
// Still able to fill: not final and not in a final status.
bool is_working(const types::Order& order);

}  // namespace vellix_core::dxtrade
