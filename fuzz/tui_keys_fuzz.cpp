// Fuzzes what vellix-tui reads from outside: the terminal's bytes and the configured chords.
// Decoding never reads past its input, and bytes cut into pieces decode to the same keys as
// the whole (bursts aside: counting a burst as a paste depends on the pieces by design); a
// chord that passes the start-up check names itself back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "input/hotkey_binding.hpp"
#include "input/key_chord.hpp"
#include "input/key_decoder.hpp"

namespace {

using vellix_tui::DecodedKeys;
using vellix_tui::InputPaused;
using vellix_tui::Key;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A paste's `ch` indexes the texts of its own call: compare pastes by their text.
void append(std::vector<std::string>& out, const DecodedKeys& d) {
  for (const Key& key : d.keys) {
    out.push_back(key.code == vellix_tui::KeyCode::paste
                      ? "paste:" + d.pastes.at(key.ch)
                      : vellix_tui::chord_name(key) + "/" + std::to_string(key.ch) + "/" +
                            std::to_string(static_cast<int>(key.code)) + "/" +
                            std::to_string(key.mods));
  }
}

// The screen's loop: bytes arrive in pieces, the unread rest waits for the next piece.
std::vector<std::string> decode_in_pieces(const std::string& bytes, std::size_t piece) {
  std::vector<std::string> keys;
  std::string pending;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    pending += bytes.substr(at, piece);
    DecodedKeys d = vellix_tui::decode_keys(pending, InputPaused::no, vellix_tui::Bursts::keys);
    check(d.consumed <= pending.size());
    append(keys, d);
    pending.erase(0, d.consumed);
  }
  DecodedKeys d = vellix_tui::decode_keys(pending, InputPaused::yes, vellix_tui::Bursts::keys);
  check(d.consumed <= pending.size());
  append(keys, d);
  return keys;
}

void fuzz_bytes(const std::string& bytes, std::size_t piece) {
  DecodedKeys whole = vellix_tui::decode_keys(bytes, InputPaused::yes, vellix_tui::Bursts::keys);
  check(whole.consumed <= bytes.size());
  std::vector<std::string> keys;
  append(keys, whole);
  check(decode_in_pieces(bytes, piece) == keys);
}

void fuzz_chords(FuzzedDataProvider& in) {
  std::vector<vellix_core::config::HotkeyBinding> configured;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, 4);
  for (std::size_t i = 0; i < count; ++i) {
    vellix_core::config::HotkeyBinding b;
    b.key = in.ConsumeRandomLengthString(16);
    b.action = in.ConsumeBool() ? "limit_buy" : in.ConsumeRandomLengthString(16);
    if (in.ConsumeBool()) b.quantity = in.ConsumeFloatingPoint<double>();
    if (in.ConsumeBool()) b.price_offset = in.ConsumeFloatingPoint<double>();
    configured.push_back(std::move(b));
  }
  auto bindings = vellix_tui::parse_bindings(configured);
  if (!bindings) {
    check(!bindings.error().empty());
    return;
  }
  check(bindings->size() == configured.size());
  for (const auto& binding : *bindings) {
    auto again = vellix_tui::parse_chord(vellix_tui::chord_name(binding.key));
    check(again && *again == binding.key);
    check(vellix_tui::find_binding(*bindings, binding.key) == &binding);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    fuzz_bytes(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), 1 + data[0] % 7);
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    fuzz_chords(in);
  }
  return 0;
}
