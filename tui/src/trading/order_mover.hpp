// The move keys on the selected working order: each press becomes a change sent at once or,
// while a change of that order is with the broker, added to the next one (MoveQueue). A move
// changes what already works, so it skips the question and the repeat guard; SAFE sends
// nothing. On DXtrade a change replaces the order under a new id: the row shows REPLACING
// until the new order is seen, and the selection and the waiting presses move to it.
//
//   OrderMover mover;
//   auto requests = mover.press(order_key, MoveStep{.ticks = 1}, trader.rails(), state, now, wall);
//   // the link's answer:
//   requests = mover.on_answer(id, answer, trader.rails(), state, now, wall);
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/screen_state.hpp"
#include "trading/broker_request.hpp"
#include "trading/move_queue.hpp"
#include "trading/order_move.hpp"
#include "trading/trading_rails.hpp"

namespace vellix_tui {

// A replacement not seen this long after the broker named it ends the presses waiting on it.
inline constexpr std::chrono::seconds kReplacementLimit{10};

// The broker's answer to one change.
struct ChangeAnswer {
  bool ok = false;
  std::vector<std::string> order_ids;  // the broker's: the replacement's first on DXtrade
  std::string text;                    // its answer, or the error as the log says it

  friend bool operator==(const ChangeAnswer&, const ChangeAnswer&) = default;
};

class OrderMover {
 public:
  std::vector<BrokerRequest> press(const std::optional<std::string>& order_key, MoveStep step,
                                   const TradingRails& rails, ScreenState& state, SteadyTime now,
                                   WallTime wall);
  std::vector<BrokerRequest> on_answer(std::uint64_t id, const ChangeAnswer& answer,
                                       const TradingRails& rails, ScreenState& state,
                                       SteadyTime now, WallTime wall);
  // Replacements seen (their waiting presses go out) or given up.
  std::vector<BrokerRequest> tick(const TradingRails& rails, ScreenState& state, SteadyTime now,
                                  WallTime wall);

  // Orders whose replacement is under way: shown REPLACING.
  [[nodiscard]] std::vector<std::string> replacing() const;
  // Old key to new key of each order replaced since the last call, for the selection.
  std::vector<std::pair<std::string, std::string>> take_renames();

 private:
  struct Sent {
    std::string key;
    std::string symbol;
    std::string named;  // "order 12 (BUY 100 AAPL LIMIT 181.05)"
    MoveLevels from;
    MoveLevels to;
    bool dxtrade = false;
  };
  struct Replacement {
    std::string new_id;
    SteadyTime since;
  };

  std::vector<BrokerRequest> send(const std::string& key, MoveStep step, const TradingRails& rails,
                                  ScreenState& state, SteadyTime now, WallTime wall);
  std::vector<BrokerRequest> send_waiting(const std::string& key, std::optional<MoveStep> step,
                                          const TradingRails& rails, ScreenState& state,
                                          SteadyTime now, WallTime wall);
  void drop(const std::string& key, const std::string& why, ScreenState& state, WallTime wall);

  MoveQueue queue_;
  // Where each order stands after the change last sent, while changes of it follow each other:
  // the next one moves from there, not from a push that may not have caught up.
  std::map<std::string, MoveLevels> targets_;
  std::map<std::uint64_t, Sent> sent_;
  std::map<std::string, Replacement> replacements_;
  std::vector<std::pair<std::string, std::string>> renames_;
  std::uint64_t next_id_ = 0;
};

}  // namespace vellix_tui
