// PositionPnlFeed: the per-position daily P&L of one IBKR session (REQ_PNL_SINGLE), one
// subscription for each position of the current account, turned into PositionPnl events.
//
//   auto feed = std::make_shared<PositionPnlFeed>(client);  // owned by the handle
//   feed->attach(sender);                 // the streamer started: figures flow from now on
//   feed->follow("DU111", {{756, "AAPL"}});   // asks for new positions, cancels gone ones
//   feed->close();                        // release: every CANCEL_PNL_SINGLE while ours
//
// Each subscription is read by its own thread and carries the account and contract it was
// asked for, so figures still on their way after a switch never land on another account.
// The feed holds the client weakly, as the other feeds do.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "broker/broker_event.hpp"
#include "ibkr/tws/client.hpp"

namespace vellix_core::ibkr {

class PositionPnlFeed {
 public:
  using EventSender = Sender<broker::BrokerEvent>;
  // Contract id to symbol, for the positions to follow.
  using Held = std::map<std::int32_t, std::string>;

  explicit PositionPnlFeed(std::weak_ptr<tws::TwsApi> client);

  // Figures go to `events` from now on.
  void attach(const EventSender& events);
  // Keeps one subscription for each of `held` in `account_id`: those of other accounts and of
  // positions gone are cancelled first. A request TWS refuses says so in one "[ibkr]" line.
  void follow(const std::string& account_id, const Held& held);
  // Cancels every subscription and lets go of the channel; later calls do nothing.
  void close();

  struct Subscription;

 private:
  void start_reader(const std::shared_ptr<Subscription>& subscription, const EventSender& events);

  const std::weak_ptr<tws::TwsApi> client_;
  std::mutex mutex_;
  std::string account_id_;
  std::map<std::int32_t, std::shared_ptr<Subscription>> subscriptions_;
  std::optional<EventSender> events_;
  bool closed_ = false;
};

}  // namespace vellix_core::ibkr
