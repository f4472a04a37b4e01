// The listening loop of the commands that wait for pushed events: take each event as it
// arrives until the deadline passes, the caller says stop, or the channel closes, and say
// which of the three ended it. What each ending means (a failure or not, what is printed)
// is the caller's to decide.
//
//   auto ended = listen_until(stream->events, deadline, [&](BrokerEvent& ev) {
//     print(ev);
//     return out.ok() ? Heard::keep_listening : Heard::stop;
//   });
//   if (ended == ListenEnd::channel_closed) ...
#pragma once

#include <chrono>
#include <functional>

#include "broker/broker.hpp"
#include "base/channel.hpp"

namespace vellix_cli {

enum class Heard { keep_listening, stop };

enum class ListenEnd { deadline_passed, stopped, channel_closed };

// Calls `on_event` with each event received before `deadline`; it may move the event away.
// A deadline already past ends the loop before anything is received.
ListenEnd listen_until(vellix_core::Receiver<vellix_core::broker::BrokerEvent>& events,
                       std::chrono::steady_clock::time_point deadline,
                       const std::function<Heard(vellix_core::broker::BrokerEvent&)>& on_event);

}  // namespace vellix_cli
