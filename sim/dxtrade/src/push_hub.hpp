// PushHub: the open push connections by session, so that the platform's reactions to REST
// requests (an account switch, a new order) and its scripted faults reach the right connections.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/dxtrade/src/scenario.hpp"

namespace dxtrade_sim {

// One open push connection, as the hub sees it.
class PushSink {
 public:
  virtual ~PushSink() = default;
  // Queues one text frame; a connection that is closing drops it.
  virtual void push_text(std::string frame) = 0;
  // Closes, drops or silences the connection (the push faults of FaultKind).
  virtual void fault(FaultKind kind) = 0;
};

class PushHub {
 public:
  // Registers a connection; it leaves the hub by itself when it is destroyed. Returns its
  // number among all push connections so far, counting from 1.
  int add(const std::string& session, std::weak_ptr<PushSink> sink);

  // Sends `frame` to every connection of `session`, or to every connection when it is empty.
  void publish(const std::string& session, const std::string& frame);
  // Applies a push fault to every connection of `session`, or to every connection.
  void fault(const std::string& session, FaultKind kind);

  std::size_t open_connections();

 private:
  void prune();

  std::vector<std::pair<std::string, std::weak_ptr<PushSink>>> sinks_;
  int connections_ = 0;
};

}  // namespace dxtrade_sim
