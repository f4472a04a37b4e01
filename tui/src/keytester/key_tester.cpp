// Each key's line: its bytes, its chord, and what the trading screen would do with it.
#include "keytester/key_tester.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "input/key_chord.hpp"
#include "input/keymap.hpp"

namespace vellix_tui {

namespace {

constexpr std::size_t kKeptKeys = 200;

std::string hex_bytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02x}", static_cast<unsigned char>(c));
  }
  return out;
}

std::string binding_text(const Binding& binding) {
  std::string out = fmt::format("hotkey {}: {}", binding.position, action_name(binding.action));
  if (binding.quantity) out += fmt::format(" qty {}", *binding.quantity);
  if (binding.price_offset != 0) out += fmt::format(" offset {}", binding.price_offset);
  return out;
}

}  // namespace

KeyTester::KeyTester(std::vector<Binding> bindings, SampleMarket market)
    : bindings_(std::move(bindings)), market_(std::move(market)) {}

TestedKey KeyTester::describe(const Key& key) const {
  TestedKey out;
  out.chord = chord_name(key);
  out.meaning = "no action";
  if (key.code == KeyCode::focus_out) {
    out.meaning = "window lost the focus: an armed screen disarms";
  } else if (key.code == KeyCode::focus_in) {
    out.meaning = "window gained the focus";
  } else if (const Binding* binding = find_binding(bindings_, key)) {
    out.meaning = binding_text(*binding);
    out.order = sample_order(*binding, market_);
  } else if (auto action = builtin_action(key, Mode::normal)) {
    for (const BuiltinKey& entry : builtin_keys()) {
      if (entry.key == key && entry.action == *action) {
        out.meaning = fmt::format("built-in: {}", entry.label);
        break;
      }
    }
  }
  return out;
}

void KeyTester::record(std::string_view bytes, const DecodedKeys& decoded) {
  std::string shown = hex_bytes(bytes.substr(0, decoded.consumed));
  for (const Key& key : decoded.keys) {
    TestedKey tested;
    if (key.code == KeyCode::paste) {
      tested.chord = "Paste";
      tested.meaning = fmt::format("{} bytes of pasted text: never read as keys",
                                   decoded.pastes.at(key.ch).size());
    } else {
      tested = describe(key);
      if (builtin_action(key, Mode::normal) == Action::quit) quit_ = true;
    }
    tested.bytes = std::exchange(shown, std::string());
    keys_.push_back(std::move(tested));
    if (keys_.size() > kKeptKeys) keys_.pop_front();
  }
}

void KeyTester::draw(Grid& grid) const {
  grid.fill(0, 0, grid.width(), grid.height(), U' ', Role::normal);
  grid.put(1, 0, "Key tester: each key with its chord and what it would do. Nothing is sent.",
           Role::title, grid.width() - 2);
  grid.put(1, 1,
           fmt::format("Sample: {} bid {:.2f} ask {:.2f}, position {}, tick {} on {}",
                       market_.symbol, market_.bid, market_.ask, market_.position, market_.tick,
                       market_.account),
           Role::label, grid.width() - 2);
  grid.put(1, 2, "q or Ctrl-C quits", Role::dim, grid.width() - 2);
  constexpr int kBytesWidth = 17;
  constexpr int kChordWidth = 14;
  const int chord_x = 1 + kBytesWidth + 1;
  const int meaning_x = chord_x + kChordWidth + 1;
  grid.put(1, 4, "Bytes", Role::label);
  grid.put(chord_x, 4, "Chord", Role::label);
  grid.put(meaning_x, 4, "Does", Role::label);
  // The newest keys that fit, the newest last; a binding's order on a line of its own.
  const int first_row = 5;
  const int text_width = std::max(0, grid.width() - meaning_x - 1);
  const auto lines_of = [](const TestedKey& key) { return key.order.empty() ? 1 : 2; };
  int room = grid.height() - first_row;
  std::size_t first = keys_.size();
  while (first > 0 && lines_of(keys_[first - 1]) <= room) room -= lines_of(keys_[--first]);
  int y = first_row;
  for (std::size_t i = first; i < keys_.size(); ++i) {
    const TestedKey& key = keys_[i];
    grid.put(1, y, key.bytes, Role::dim, kBytesWidth);
    grid.put(chord_x, y, key.chord, Role::key, kChordWidth);
    grid.put(meaning_x, y++, key.meaning, Role::normal, text_width);
    if (!key.order.empty()) grid.put(meaning_x + 2, y++, key.order, Role::title, text_width - 2);
  }
}

}  // namespace vellix_tui
