// PnlFeed: the P&L subscription of one IBKR session, kept on the current account and turned
// into AccountMetrics events on the streamer's channel.
//
//   auto feed = std::make_shared<PnlFeed>(client, timing);   // owned by the handle
//   feed->follow("DU111");   // REQ_PNL for the account; another account cancels it first
//   feed->attach(sender);    // the streamer started: figures flow from now on
//   feed->close();           // release: CANCEL_PNL while the connection is still ours
//
// Each subscription is read by its own thread once attached; its figures are those of the
// account it was asked for, so an update still on its way after a switch never lands on the
// new account. The feed holds the client weakly, as the quote feed does.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/result.hpp"
#include "broker/broker_event.hpp"
#include "ibkr/timing.hpp"
#include "ibkr/tws/client.hpp"

namespace vellix_core::ibkr {

class PnlFeed : public std::enable_shared_from_this<PnlFeed> {
 public:
  using EventSender = Sender<broker::BrokerEvent>;

  PnlFeed(std::weak_ptr<tws::TwsApi> client, Timing timing);

  // Subscribes to the account's P&L, cancelling the subscription of any other account first;
  // the same account again changes nothing. Fails with TWS's refusal.
  [[nodiscard]] Result<void> follow(const std::string& account_id);

  // Figures go to `events` from now on, with a fresh summary of the account beside them.
  void attach(const EventSender& events);

  // Cancels the subscription and lets go of the channel; later calls do nothing.
  void close();

  struct Subscription;

 private:
  void start_reader(const std::shared_ptr<Subscription>& subscription, const EventSender& events);

  const std::weak_ptr<tws::TwsApi> client_;
  const Timing timing_;
  std::mutex follow_mutex_;  // one follow at a time: no account is asked twice
  std::mutex mutex_;         // guards everything below
  std::shared_ptr<Subscription> current_;
  std::optional<EventSender> events_;
  bool closed_ = false;
};

}  // namespace vellix_core::ibkr
