// Keeps a broker's push channel read while an order operation waits on what it shows: the
// DXtrade adapter confirms a change's cancel, cancel-all and a bracket's exits from the push.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "base/result.hpp"
#include "broker/broker.hpp"

namespace vellix_cli {

class PushDrain {
 public:
  // Starts the session's streamer (it is consumed) and reads its events on a thread of its
  // own, handing them to the session's risk feed and dropping them, until the drain is
  // destroyed. A session without a streamer (already
  // started, or none) gets a drain that does nothing.
  static vellix_core::Result<std::unique_ptr<PushDrain>> start(vellix_core::broker::BrokerSession& session);

  PushDrain(const PushDrain&) = delete;
  PushDrain& operator=(const PushDrain&) = delete;
  ~PushDrain();

 private:
  PushDrain() = default;
  std::atomic<bool> stop_{false};
  std::thread reader_;
  vellix_core::broker::ThreadHandle stream_thread_;
};

// Whether this broker's order operations wait on its push channel.
bool needs_push_for_orders(const vellix_core::broker::BrokerHandle& handle);

}  // namespace vellix_cli
