/*
 * Computes the ticks of one step purely from the contract's price and the step, so a stream is
 * repeatable apart from its timestamp.
 */
#include "sim/tws/src/tick_script.hpp"

#include <cmath>

namespace tws_sim {

std::vector<Tick> ticks_at(const Contract& contract, const TickStep& at) {
  namespace tt = tick_type;
  const bool d = at.delayed;
  // In whole cents, so the prices print as TWS would print them.
  const long long cents = std::llround(contract.price * 100) + at.step % 10;
  const auto price = [](long long c) { return static_cast<double>(c) / 100.0; };
  std::vector<Tick> ticks;
  // A closed market shows -1 for bid and ask but keeps its last price. At price 10.00 and step 12,
  // cents is 1002: bid 10.01, ask 10.03, last 10.02 with size 12, volume 1120.
  ticks.push_back({Tick::Kind::price, d ? tt::delayed_bid : tt::bid, at.closed ? -1.0 : price(cents - 1), 100, {}});
  ticks.push_back({Tick::Kind::price, d ? tt::delayed_ask : tt::ask, at.closed ? -1.0 : price(cents + 1), 200, {}});
  ticks.push_back({Tick::Kind::price, d ? tt::delayed_last : tt::last, price(cents), 10.0 + static_cast<double>(at.step % 5), {}});
  ticks.push_back({Tick::Kind::size, d ? tt::delayed_volume : tt::volume, 0, 1000.0 + 10.0 * static_cast<double>(at.step), {}});
  ticks.push_back({Tick::Kind::text, d ? tt::delayed_last_timestamp : tt::last_timestamp, 0, 0,
                   std::to_string(at.unix_seconds)});
  return ticks;
}

}  // namespace tws_sim
