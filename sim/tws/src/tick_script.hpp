// The ticks one step of a symbol's market data script sends: bid, ask and last moving by a
// cent at a time through a ten-step cycle around the symbol's scenario price, with sizes, the
// day's volume and the last trade's time. Pure: step k of a symbol is always the same (but
// for the timestamp, which is the caller's clock).
#pragma once

#include <string>
#include <vector>

#include "sim/tws/src/records.hpp"

namespace tws_sim {

struct Tick {
  enum class Kind { price, size, text };
  Kind kind = Kind::price;
  int tick_type = 0;
  double price = 0;  // -1: no value now (a closed market's bid and ask)
  double size = 0;
  std::string text;
};

namespace tick_type {
inline constexpr int bid_size = 0, bid = 1, ask = 2, ask_size = 3, last = 4, last_size = 5, volume = 8;
inline constexpr int last_timestamp = 45;
// The delayed twins of the above.
inline constexpr int delayed_bid = 66, delayed_ask = 67, delayed_last = 68, delayed_bid_size = 69,
                     delayed_ask_size = 70, delayed_last_size = 71, delayed_volume = 74,
                     delayed_last_timestamp = 88;
}  // namespace tick_type

struct TickStep {
  long long step = 0;
  bool delayed = false;
  bool closed = false;  // bid and ask are -1
  long long unix_seconds = 0;
  // The scenario's price path of the symbol, if it has one: step k's last is its k-th entry
  // (the last entry holds after the end).
  const std::vector<double>* path = nullptr;
};

// The market at one step, as orders are worked against it and as the ticks show it.
struct Quote {
  double bid = 0;
  double ask = 0;
  double last = 0;
  double bid_size = 100;
  double ask_size = 200;
};

// Step k: last = price + k mod 10 cents (or the path's k-th price), bid a cent below, ask a
// cent above.
Quote quote_at(const Contract& contract, long long step, const std::vector<double>* path);
std::vector<Tick> ticks_at(const Contract& contract, const TickStep& at);

}  // namespace tws_sim
