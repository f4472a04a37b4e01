#include "push_drain.hpp"

#include <chrono>
#include <utility>

namespace vellix_cli {

namespace broker = vellix_core::broker;

vellix_core::Result<std::unique_ptr<PushDrain>> PushDrain::start(broker::BrokerSession& session) {
  std::unique_ptr<PushDrain> drain(new PushDrain());
  if (!session.streamer) return drain;
  auto stream = broker::start(std::move(session.streamer));
  if (!stream) return std::move(stream).error();
  drain->stream_thread_ = std::move(stream->thread);
  drain->reader_ = std::thread([stop = &drain->stop_, events = std::move(stream->events),
                                 feed = session.risk_feed]() mutable {
    broker::BrokerEvent ev;
    // Short waits, so that the drain ends soon after it is told to.
    while (!stop->load()) {
      const auto status = events.recv_for(std::chrono::milliseconds(20), ev);
      if (status == vellix_core::RecvStatus::Closed) break;
      // The order check reads the account from the push while it is open.
      if (status == vellix_core::RecvStatus::Ok && feed) feed->observe(ev);
    }
  });
  return drain;
}

PushDrain::~PushDrain() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

bool needs_push_for_orders(const broker::BrokerHandle& handle) { return handle.broker_name() == "dxtrade"; }

}  // namespace vellix_cli
