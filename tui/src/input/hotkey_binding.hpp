// Configured hotkeys, checked once at start-up: each `[[hotkeys]]` entry becomes a chord the
// key decoder produces and a trading action, or the start-up stops with one line naming the
// binding and what is wrong with it.
//
//   auto bindings = parse_bindings(config.hotkeys);
//   if (!bindings) { print(bindings.error()); return 1; }
//   if (const Binding* b = find_binding(*bindings, key)) act(*b);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "config/config.hpp"
#include "input/key.hpp"

namespace vellix_tui {

enum class HotkeyAction : std::uint8_t {
  limit_buy,
  limit_sell,
  market_buy,
  market_sell,
  close_position,
  close_half,
  cancel_all,
  flatten,
};

struct Binding {
  std::size_t position = 0;  // 1-based, in the order of the configuration
  std::string key_text;      // as configured, for messages
  Key key;
  HotkeyAction action = HotkeyAction::limit_buy;
  std::optional<double> quantity;  // present for the actions that need one
  double price_offset = 0;

  friend bool operator==(const Binding&, const Binding&) = default;
};

// The configured name of an action ("limit_buy"), and back; absent for an unknown name.
[[nodiscard]] std::string_view action_name(HotkeyAction action);
[[nodiscard]] std::optional<HotkeyAction> parse_action(std::string_view name);
// limit_buy, limit_sell, market_buy and market_sell need a quantity.
[[nodiscard]] bool action_needs_quantity(HotkeyAction action);

// Every binding checked; the error is the one line that stops the start-up.
[[nodiscard]] vellix_core::BasicResult<std::vector<Binding>, std::string> parse_bindings(
    const std::vector<vellix_core::config::HotkeyBinding>& configured);

[[nodiscard]] const Binding* find_binding(const std::vector<Binding>& bindings, const Key& key);

}  // namespace vellix_tui
