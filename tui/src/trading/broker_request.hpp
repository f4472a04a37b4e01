// What a key asks of the broker: the controller returns these and the screen's loop hands
// them to the broker link, so the terminal's thread never waits on the broker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trading/trading_rails.hpp"

namespace vellix_tui {

enum class RequestKind {
  subscribe_quotes,
  search_symbol,
  reconnect,
  send,                // `outgoing`, answered under `id`
  read_positions,      // afresh before an IBKR close, answered under `id`, with the
                       // instrument details of `symbols` (every symbol held: `every_symbol`)
  instrument_details,  // of `text`
  today_bars,          // of `text`, for its chart
  save_watchlist,      // `symbols` as the configuration file's watchlist line (not the broker's:
                       // the file is written off the key's path all the same)
};

struct BrokerRequest {
  RequestKind kind;
  std::vector<std::string> symbols;  // subscribe_quotes, read_positions, save_watchlist
  std::string text;                  // search_symbol, instrument_details, today_bars
  Outgoing outgoing = {};            // send
  std::uint64_t id = 0;              // send, read_positions
  bool every_symbol = false;         // read_positions

  friend bool operator==(const BrokerRequest&, const BrokerRequest&) = default;
};

}  // namespace vellix_tui
