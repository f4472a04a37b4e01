// Byte sequences of xterm-like terminals (CSI and SS3 forms, UTF-8 text, control bytes).
#include "key_decoder.hpp"

#include <optional>

namespace vellix_tui {

namespace {

constexpr char kEsc = '\x1b';

struct Step {
  std::optional<Key> key;   // nothing for a sequence we read and ignore
  std::size_t length = 0;   // 0: unfinished, wait for more bytes
};

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl.
std::uint8_t modifiers_from_parameter(int parameter) {
  if (parameter < 2) return kNoMods;
  const int bits = parameter - 1;
  std::uint8_t mods = kNoMods;
  if (bits & 1) mods |= kShift;
  if (bits & 2) mods |= kAlt;
  if (bits & 4) mods |= kCtrl;
  return mods;
}

std::optional<KeyCode> cursor_key(char final_byte) {
  switch (final_byte) {
    case 'A': return KeyCode::up;
    case 'B': return KeyCode::down;
    case 'C': return KeyCode::right;
    case 'D': return KeyCode::left;
    case 'H': return KeyCode::home;
    case 'F': return KeyCode::end;
    default: return std::nullopt;
  }
}

std::optional<KeyCode> tilde_key(int number) {
  switch (number) {
    case 1:
    case 7: return KeyCode::home;
    case 3: return KeyCode::del;
    case 4:
    case 8: return KeyCode::end;
    case 5: return KeyCode::page_up;
    case 6: return KeyCode::page_down;
    default: return std::nullopt;
  }
}

// ESC [ params final. `bytes` starts at the '['.
Step decode_csi(std::string_view bytes) {
  std::size_t i = 1;
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x3F) ++i;  // params, intermediates
  if (i >= bytes.size()) return {};
  const char final_byte = bytes[i];
  const std::size_t length = i + 1;
  // The first two numeric parameters, "1;5" in ESC [ 1 ; 5 A.
  int params[2] = {0, 0};
  int index = 0;
  for (std::size_t p = 1; p < i && index < 2; ++p) {
    const char c = bytes[p];
    if (c >= '0' && c <= '9') {
      params[index] = params[index] * 10 + (c - '0');
      if (params[index] > 1000) params[index] = 1000;
    } else if (c == ';') {
      ++index;
    }
  }
  if (final_byte == 'Z') return {named_key(KeyCode::back_tab, kShift), length};
  if (auto code = cursor_key(final_byte)) {
    return {named_key(*code, modifiers_from_parameter(params[1])), length};
  }
  if (final_byte == '~') {
    if (auto code = tilde_key(params[0])) {
      return {named_key(*code, modifiers_from_parameter(params[1])), length};
    }
  }
  return {std::nullopt, length};  // focus reports, mouse, unknown keys: read and dropped
}

// One UTF-8 character; invalid bytes are dropped one at a time.
Step decode_text(std::string_view bytes, std::uint8_t mods) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t ch = 0;
  if (lead < 0x80) {
    return {character_key(lead, mods), 1};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
  } else {
    return {std::nullopt, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return {};
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return {std::nullopt, i};
    ch = (ch << 6) | (next & 0x3F);
  }
  return {character_key(ch, mods), length};
}

// A byte below 0x80 other than ESC, or a UTF-8 character.
Step decode_plain(std::string_view bytes, std::uint8_t mods) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  switch (byte) {
    case '\t': return {named_key(KeyCode::tab, mods), 1};
    case '\r':
    case '\n': return {named_key(KeyCode::enter, mods), 1};
    case 0x7F:
    case 0x08: return {named_key(KeyCode::backspace, mods), 1};
    default: break;
  }
  if (byte >= 0x01 && byte <= 0x1A) {
    return {character_key(U'a' + (byte - 1), static_cast<std::uint8_t>(mods | kCtrl)), 1};
  }
  if (byte < 0x20) return {std::nullopt, 1};
  return decode_text(bytes, mods);
}

Step decode_escape(std::string_view bytes, InputPaused paused) {
  const bool more_may_come = paused == InputPaused::no;
  if (bytes.size() == 1) {
    if (more_may_come) return {};
    return {named_key(KeyCode::escape), 1};
  }
  const char next = bytes[1];
  if (next == '[') {
    Step csi = decode_csi(bytes.substr(1));
    if (csi.length == 0) {
      // A sequence cut off by a pause will not be finished: read it as Alt+[.
      if (more_may_come) return {};
      return {character_key(U'[', kAlt), 2};
    }
    return {csi.key, csi.length + 1};
  }
  if (next == 'O') {
    if (bytes.size() == 2) {
      if (more_may_come) return {};
      return {character_key(U'O', kAlt), 2};
    }
    if (auto code = cursor_key(bytes[2])) return {named_key(*code), 3};
    return {std::nullopt, 3};
  }
  if (next == kEsc) return {named_key(KeyCode::escape), 1};
  Step alt = decode_plain(bytes.substr(1), kAlt);
  if (alt.length == 0) return {};
  return {alt.key, alt.length + 1};
}

}  // namespace

DecodedKeys decode_keys(std::string_view bytes, InputPaused paused) {
  DecodedKeys out;
  while (out.consumed < bytes.size()) {
    const std::string_view rest = bytes.substr(out.consumed);
    Step step = rest[0] == kEsc ? decode_escape(rest, paused) : decode_plain(rest, kNoMods);
    if (step.length == 0) {
      // Unfinished: wait for more bytes, unless the input has paused, when a cut UTF-8
      // character is dropped.
      if (paused == InputPaused::no) break;
      step.length = 1;
    }
    if (step.key) out.keys.push_back(*step.key);
    out.consumed += step.length;
  }
  return out;
}

}  // namespace vellix_tui
