// The trading side of the keyboard: a configured chord becomes a ticket, the rails decide
// whether it is logged, asked about or sent, and what is sent goes out as a BrokerRequest.
// Also the built-in trading keys: arming, and cancelling the selected working order. Writes
// its lines to the screen's log; never calls the broker.
//
//   HotkeyTrader trader(bindings, settings);
//   if (const Binding* b = trader.binding_for(key)) requests = trader.press(*b, focus, state, now, wall);
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/hotkey_binding.hpp"
#include "input/key.hpp"
#include "state/screen_state.hpp"
#include "trading/broker_request.hpp"
#include "trading/trading_rails.hpp"

namespace vellix_tui {

// An IBKR position read that has not answered within this long sends nothing.
inline constexpr std::chrono::seconds kPositionsReadLimit{3};

class HotkeyTrader {
 public:
  HotkeyTrader() : rails_(RailSettings{}) {}
  HotkeyTrader(std::vector<Binding> bindings, RailSettings settings)
      : bindings_(std::move(bindings)), rails_(std::move(settings)) {}

  [[nodiscard]] const Binding* binding_for(const Key& key) const;
  [[nodiscard]] const TradingRails& rails() const { return rails_; }
  [[nodiscard]] bool asking() const { return rails_.asking(); }

  std::vector<BrokerRequest> press(const Binding& binding, const std::optional<std::string>& focus,
                                   ScreenState& state, SteadyTime now, WallTime wall);
  // `order_key` as the orders pane holds it.
  std::vector<BrokerRequest> cancel_order(const std::optional<std::string>& order_key,
                                          ScreenState& state, SteadyTime now, WallTime wall);
  // True when the live account's id must be typed next.
  bool toggle_arm(ScreenState& state, SteadyTime now, WallTime wall);
  void arm_with_typed_id(const std::string& typed, ScreenState& state, SteadyTime now,
                         WallTime wall);
  std::vector<BrokerRequest> answer(bool yes, ScreenState& state, SteadyTime now, WallTime wall);
  // An order made elsewhere than by a chord (the order line), through the same rails.
  std::vector<BrokerRequest> submit_order(Outgoing outgoing, const PressKey& press,
                                          ScreenState& state, SteadyTime now, WallTime wall) {
    return submit(std::move(outgoing), press, state, now, wall);
  }

  // Answers from the broker link.
  std::vector<BrokerRequest> on_positions(
      std::uint64_t token,
      const vellix_core::BasicResult<std::vector<vellix_core::types::Position>, std::string>& read,
      const std::vector<vellix_core::types::Instrument>& details, ScreenState& state,
      SteadyTime now, WallTime wall);
  void on_sent(std::uint64_t id) { rails_.answered(id); }
  void on_focus_lost(ScreenState& state, WallTime wall);

  // Every turn of the loop: expired questions and reads, link and account changes, and the
  // details of the focused symbol.
  std::vector<BrokerRequest> tick(const std::optional<std::string>& focus, ScreenState& state,
                                  SteadyTime now, WallTime wall);

 private:
  struct PendingRead {
    Binding binding;
    std::string symbol;
    PressKey press;
    SteadyTime asked;
    std::uint64_t hold = 0;  // the repeat guard's, until the read answers
  };

  std::vector<BrokerRequest> decide(RailDecision decision, ScreenState& state, WallTime wall);
  std::vector<BrokerRequest> submit(Outgoing outgoing, const std::optional<PressKey>& press,
                                    ScreenState& state, SteadyTime now, WallTime wall);
  std::vector<BrokerRequest> cancel_all(const std::string& symbol, const PressKey& press,
                                        ScreenState& state, SteadyTime now, WallTime wall);
  std::vector<BrokerRequest> flatten(const std::vector<vellix_core::types::Position>& positions,
                                     const PressKey& press, ScreenState& state, SteadyTime now,
                                     WallTime wall);
  std::vector<BrokerRequest> order_tickets(const Binding& binding, const std::string& symbol,
                                           std::vector<vellix_core::types::Position> positions,
                                           const PressKey& press, ScreenState& state,
                                           SteadyTime now, WallTime wall);

  std::vector<Binding> bindings_;
  TradingRails rails_;
  std::map<std::uint64_t, PendingRead> reads_;
  std::uint64_t next_read_ = 0;
  std::optional<std::string> last_account_;
};

}  // namespace vellix_tui
