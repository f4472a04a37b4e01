// IbkrStreamer: the order-update and P&L streams opened by connect, turned into BrokerEvents
// by three threads once started.
//
//   position poller  - the current account's positions every poll period, whole; a read that
//                      fails sends nothing, so the last good list stands
//   order stream     - on each change of an order of the current account, that account's
//                      whole order table (seeded from connect's snapshot) as one Orders event
//   P&L              - each P&L update, with a fresh summary, as AccountMetrics
//
// All three send into one channel; the receiver sees it closed once all three have ended.
// Each ends on the handle's shutdown flag (set by disconnect), when the client is gone, when
// the connection to TWS has ended or its stream ends, or when nobody receives any more, and
// says so in one "[ibkr]" line.
#pragma once

#include <memory>
#include <string>

#include "broker/broker.hpp"
#include "ibkr/handle.hpp"
#include "ibkr/order_table.hpp"
#include "ibkr/tws/client.hpp"

namespace vellix_core::ibkr {

class IbkrStreamer final : public broker::BrokerStreamer {
 public:
  // `known_orders` is what connect's snapshot read; `pnl_account` is the account
  // `pnl_updates` was opened for.
  IbkrStreamer(tws::Stream<tws::OrderUpdate> order_updates, OrderTable known_orders,
               tws::Stream<tws::PnL> pnl_updates, std::string pnl_account,
               std::shared_ptr<IbkrHandle> handle);

  Result<broker::EventStream> start_streaming() && override;

 private:
  tws::Stream<tws::OrderUpdate> order_updates_;
  OrderTable known_orders_;
  tws::Stream<tws::PnL> pnl_updates_;
  std::string pnl_account_;
  // Holds the shutdown flag the threads watch.
  std::shared_ptr<IbkrHandle> handle_;
};

}  // namespace vellix_core::ibkr
