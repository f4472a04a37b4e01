// Sending what a key asked for, in the order that keeps a position covered: cancels, then
// resized exits, then the orders and closes, each close held back when its position's exit
// could not be cancelled or resized. Called on the broker link's thread, never the terminal's.
//
//   run_outgoing(outgoing, *handle, words, [&](LogLevel level, std::string line) { post(...); });
#pragma once

#include <functional>
#include <string>

#include "base/error.hpp"
#include "broker/broker.hpp"
#include "state/screen_state.hpp"
#include "trading/trading_rails.hpp"

namespace vellix_tui {

using SayLine = std::function<void(LogLevel, std::string)>;
// How an error reads in the log.
using ErrorWords = std::function<std::string(const vellix_core::Error&)>;

void run_outgoing(const Outgoing& outgoing, vellix_core::broker::BrokerHandle& handle,
                  const ErrorWords& words, const SayLine& say);

}  // namespace vellix_tui
