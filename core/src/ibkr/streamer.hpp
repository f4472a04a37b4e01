// IbkrStreamer: the order-update and P&L streams opened by connect, turned into BrokerEvents
// by three threads once started, beside the connection health, heartbeat and positions
// subscription threads (connection_health, heartbeat, position_feed).
//
//   position poller  - the current account's positions every poll period, whole, as a check
//                      on the subscription; a read that fails sends nothing, so the last good
//                      list stands
//   order stream     - on each change of an order of the current account, that account's
//                      whole order table (seeded from connect's snapshot) as one Orders event
//   P&L              - attaches the handle's P&L feed (each update of the current account,
//                      with a fresh summary, as AccountMetrics) and lets go of it once the
//                      session is over
//
// All three send into one channel; the receiver sees it closed once all three have ended.
// Each ends on the handle's shutdown flag (set by disconnect), when the client is gone, when
// the connection to TWS has ended or its stream ends, or when nobody receives any more, and
// says so in one "[ibkr]" line.
#pragma once

#include <memory>

#include "broker/broker.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/order_table.hpp"
#include "ibkr/tws/client.hpp"

namespace vellix_core::ibkr {

class IbkrStreamer final : public broker::BrokerStreamer {
 public:
  // `known_orders` is what connect's snapshot read.
  IbkrStreamer(tws::Stream<tws::OrderUpdate> order_updates, OrderTable known_orders,
               std::shared_ptr<IbkrHandle> handle);

  Result<broker::EventStream> start_streaming() && override;

 private:
  tws::Stream<tws::OrderUpdate> order_updates_;
  OrderTable known_orders_;
  // Holds the shutdown flag the threads watch.
  std::shared_ptr<IbkrHandle> handle_;
};

}  // namespace vellix_core::ibkr
