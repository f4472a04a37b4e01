// Push connection registry.
#include "sim/dxtrade/src/push_hub.hpp"

#include <algorithm>

namespace dxtrade_sim {

int PushHub::add(const std::string& session, std::weak_ptr<PushSink> sink) {
  prune();
  sinks_.emplace_back(session, std::move(sink));
  return ++connections_;
}

void PushHub::publish(const std::string& session, const std::string& frame) {
  prune();
  for (auto& [owner, weak] : sinks_) {
    if (!session.empty() && owner != session) continue;
    if (auto sink = weak.lock()) sink->push_text(frame);
  }
}

void PushHub::fault(const std::string& session, FaultKind kind) {
  prune();
  // A fault may end a connection and so change the list: work on a copy.
  auto sinks = sinks_;
  for (auto& [owner, weak] : sinks) {
    if (!session.empty() && owner != session) continue;
    if (auto sink = weak.lock()) sink->fault(kind);
  }
}

std::size_t PushHub::open_connections() {
  prune();
  return sinks_.size();
}

void PushHub::prune() {
  sinks_.erase(std::remove_if(sinks_.begin(), sinks_.end(), [](const auto& s) { return s.second.expired(); }),
               sinks_.end());
}

}  // namespace dxtrade_sim
