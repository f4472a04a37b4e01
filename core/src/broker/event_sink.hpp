// Something that must see the session's events beside the consumer that reads them (the order
// check's book): the consumer hands it each event it takes from the stream.
#pragma once

#include "broker/broker_event.hpp"

namespace vellix_core::broker {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called on the consumer's thread, before the consumer folds the event itself; never blocks
  // for long.
  virtual void observe(const BrokerEvent& event) = 0;
};

}  // namespace vellix_core::broker
