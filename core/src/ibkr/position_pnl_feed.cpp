#include "ibkr/position_pnl_feed.hpp"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/debug.hpp"

namespace vellix_core::ibkr {

struct PositionPnlFeed::Subscription {
  std::string account_id;
  std::int32_t con_id = 0;
  std::string symbol;
  tws::Stream<tws::PositionPnL> stream;
};

PositionPnlFeed::PositionPnlFeed(std::weak_ptr<tws::TwsApi> client) : client_(std::move(client)) {}

void PositionPnlFeed::attach(const EventSender& events) {
  std::vector<std::shared_ptr<Subscription>> running;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    events_ = events;
    for (const auto& [con_id, subscription] : subscriptions_) running.push_back(subscription);
  }
  for (const auto& subscription : running) start_reader(subscription, events);
}

void PositionPnlFeed::follow(const std::string& account_id, const Held& held) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  // Cancelled under the lock: a close or another follow must not see a subscription that TWS
  // still sends for.
  for (auto it = subscriptions_.begin(); it != subscriptions_.end();) {
    if (account_id == account_id_ && held.count(it->first) > 0) {
      ++it;
      continue;
    }
    it->second->stream.cancel();
    it = subscriptions_.erase(it);
  }
  account_id_ = account_id;
  auto client = client_.lock();
  if (!client) return;
  for (const auto& [con_id, symbol] : held) {
    if (subscriptions_.count(con_id) > 0) continue;
    auto stream = client->pnl_single(account_id, "", con_id);
    if (!stream) {
      debug::print_line("[ibkr] the P&L of {} in {} cannot be followed: {}", symbol, account_id,
                        stream.error().text());
      continue;
    }
    auto made = std::make_shared<Subscription>();
    made->account_id = account_id;
    made->con_id = con_id;
    made->symbol = symbol;
    made->stream = std::move(*stream);
    subscriptions_.emplace(con_id, made);
    if (events_) start_reader(made, *events_);
  }
}

void PositionPnlFeed::start_reader(const std::shared_ptr<Subscription>& subscription,
                                   const EventSender& events) {
  const auto read = [subscription, events] {
    while (auto update = subscription->stream.next()) {
      broker::event::PositionPnl figures;
      figures.account_id = subscription->account_id;
      figures.position_code = subscription->symbol;
      figures.instrument_id = std::to_string(subscription->con_id);
      figures.quantity = update->position;
      figures.daily = update->daily_pnl;
      figures.unrealized = update->unrealized_pnl;
      figures.realized = update->realized_pnl;
      figures.value = update->value;
      if (!events.send(std::move(figures))) break;
    }
  };
  try {
    std::thread(read).detach();
  } catch (const std::system_error& error) {
    debug::print_line("[ibkr] could not start a position P&L thread: {}", error.what());
  }
}

void PositionPnlFeed::close() {
  std::map<std::int32_t, std::shared_ptr<Subscription>> subscriptions;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    subscriptions = std::exchange(subscriptions_, {});
    events_.reset();
  }
  for (const auto& [con_id, subscription] : subscriptions) subscription->stream.cancel();
}

}  // namespace vellix_core::ibkr
