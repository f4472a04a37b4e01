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
  drain->reader_ = std::thread([stop = &drain->stop_, events = std::move(stream->events)]() mutable {
    broker::BrokerEvent ev;
    // Short waits, so that the drain ends soon after it is told to.
    while (!stop->load()) {
      if (events.recv_for(std::chrono::milliseconds(20), ev) == vellix_core::RecvStatus::Closed) break;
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
