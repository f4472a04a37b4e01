// The quote of each step of a symbol's script, and the ticks that show it.
#include "sim/tws/src/tick_script.hpp"

#include <algorithm>
#include <cmath>

namespace tws_sim {

Quote quote_at(const Contract& contract, long long step, const std::vector<double>* path) {
  // In whole cents, so the prices print as TWS would print them.
  long long cents = std::llround(contract.price * 100) + step % 10;
  if (path && !path->empty()) {
    const auto at = static_cast<std::size_t>(std::min<long long>(step, static_cast<long long>(path->size()) - 1));
    cents = std::llround((*path)[at] * 100);
  }
  const auto price = [](long long c) { return static_cast<double>(c) / 100.0; };
  return {price(cents - 1), price(cents + 1), price(cents), 100, 200};
}

std::vector<Tick> ticks_at(const Contract& contract, const TickStep& at) {
  namespace tt = tick_type;
  const bool d = at.delayed;
  const Quote q = quote_at(contract, at.step, at.path);
  std::vector<Tick> ticks;
  ticks.push_back({Tick::Kind::price, d ? tt::delayed_bid : tt::bid, at.closed ? -1.0 : q.bid, q.bid_size, {}});
  ticks.push_back({Tick::Kind::price, d ? tt::delayed_ask : tt::ask, at.closed ? -1.0 : q.ask, q.ask_size, {}});
  ticks.push_back({Tick::Kind::price, d ? tt::delayed_last : tt::last, q.last, 10.0 + static_cast<double>(at.step % 5), {}});
  ticks.push_back({Tick::Kind::size, d ? tt::delayed_volume : tt::volume, 0, 1000.0 + 10.0 * static_cast<double>(at.step), {}});
  ticks.push_back({Tick::Kind::text, d ? tt::delayed_last_timestamp : tt::last_timestamp, 0, 0,
                   std::to_string(at.unix_seconds)});
  return ticks;
}

}  // namespace tws_sim
