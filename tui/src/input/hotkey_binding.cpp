// Checking configured hotkeys: the chord, the action and its numbers, then the binding against
// the others and the built-in keys.
#include "input/hotkey_binding.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "input/hotkey_chords.hpp"
#include "input/key_chord.hpp"
#include "input/keymap.hpp"

namespace vellix_tui {

namespace {

constexpr std::array<std::pair<std::string_view, HotkeyAction>, 8> kActionNames = {{
    {"limit_buy", HotkeyAction::limit_buy},
    {"limit_sell", HotkeyAction::limit_sell},
    {"market_buy", HotkeyAction::market_buy},
    {"market_sell", HotkeyAction::market_sell},
    {"close_position", HotkeyAction::close_position},
    {"close_half", HotkeyAction::close_half},
    {"cancel_all", HotkeyAction::cancel_all},
    {"flatten", HotkeyAction::flatten},
}};

// Plain decimal for messages: 2.5, 1e-07 stays readable, inf and nan as such.
std::string number_text(double value) { return fmt::format("{}", value); }

// What is wrong with the binding on its own, if anything.
std::optional<std::string> refusal(const vellix_core::config::HotkeyBinding& configured,
                                   Binding& out) {
  const auto chord = read_chord(configured.key);
  if (!chord) return std::string("not a key chord");
  if (auto why = chord_refusal(*chord)) return std::string(*why);
  out.key = chord_key(*chord);

  const auto action = parse_action(configured.action);
  if (!action) {
    std::string names;
    for (const auto& [name, value] : kActionNames) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    return fmt::format("unknown action, expected one of {}", names);
  }
  out.action = *action;

  if (action_needs_quantity(*action) && !configured.quantity) {
    return fmt::format("{} needs a quantity", configured.action);
  }
  // A number in the file is checked even where the action has no use for it: nonsense there
  // is a mistake the trader should hear about.
  if (configured.quantity) {
    const double quantity = *configured.quantity;
    if (!std::isfinite(quantity)) {
      return fmt::format("quantity {} is not a finite number", number_text(quantity));
    }
    if (quantity <= 0) return fmt::format("quantity {} is not above zero", number_text(quantity));
    if (action_needs_quantity(*action)) out.quantity = quantity;
  }
  if (configured.price_offset) {
    const double offset = *configured.price_offset;
    if (!std::isfinite(offset)) {
      return fmt::format("price_offset {} is not a finite number", number_text(offset));
    }
    if (offset < 0) return fmt::format("price_offset {} is below zero", number_text(offset));
    out.price_offset = offset;
  }

  if (const BuiltinKey* builtin = builtin_clash(out.key)) {
    if (builtin->key == out.key) {
      return fmt::format("{} is a built-in key ({})", chord_name(out.key), builtin->label);
    }
    return fmt::format("{} is the other case of the built-in key {} ({}); Caps Lock turns one "
                       "into the other",
                       chord_name(out.key), chord_name(builtin->key), builtin->label);
  }
  return std::nullopt;
}

}  // namespace

std::string_view action_name(HotkeyAction action) {
  for (const auto& [name, value] : kActionNames) {
    if (value == action) return name;
  }
  return "?";
}

std::optional<HotkeyAction> parse_action(std::string_view name) {
  for (const auto& [known, value] : kActionNames) {
    if (known == name) return value;
  }
  return std::nullopt;
}

bool action_needs_quantity(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::limit_buy:
    case HotkeyAction::limit_sell:
    case HotkeyAction::market_buy:
    case HotkeyAction::market_sell: return true;
    default: return false;
  }
}

vellix_core::BasicResult<std::vector<Binding>, std::string> parse_bindings(
    const std::vector<vellix_core::config::HotkeyBinding>& configured) {
  std::vector<Binding> out;
  out.reserve(configured.size());
  for (std::size_t i = 0; i < configured.size(); ++i) {
    const auto& entry = configured[i];
    Binding binding;
    binding.position = i + 1;
    binding.key_text = entry.key;
    auto why = refusal(entry, binding);
    if (!why) {
      for (const Binding& earlier : out) {
        if (earlier.key == binding.key) {
          why = fmt::format("the same key as hotkey {} ({})", earlier.position, earlier.key_text);
          break;
        }
      }
    }
    if (why) {
      return fmt::format("Hotkey {} ({} -> {}): {}", binding.position, entry.key, entry.action,
                         *why);
    }
    out.push_back(std::move(binding));
  }
  return out;
}

const Binding* find_binding(const std::vector<Binding>& bindings, const Key& key) {
  for (const Binding& binding : bindings) {
    if (binding.key == key) return &binding;
  }
  return nullptr;
}

}  // namespace vellix_tui
