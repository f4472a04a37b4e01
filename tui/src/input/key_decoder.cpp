// Byte sequences of xterm-like terminals and the linux console (CSI and SS3 forms, UTF-8
// text, control bytes, bracketed paste, focus reports).
#include "input/key_decoder.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "input/keymap.hpp"

namespace vellix_tui {

namespace {

constexpr char kEsc = '\x1b';

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

struct Step {
  Step() = default;
  Step(std::optional<Key> k, std::size_t n) : key(k), length(n) {}

  static Step pasted(std::string text, std::size_t n) {
    Step step(Key{KeyCode::paste}, n);
    step.paste = std::move(text);
    return step;
  }
  static Step unfinished_even_after_pause() {
    Step step;
    step.wait_past_pause = true;
    return step;
  }

  std::optional<Key> key;   // nothing for a sequence we read and ignore
  std::size_t length = 0;   // 0: unfinished, wait for more bytes
  std::optional<std::string> paste;  // a bracketed paste's text (key is KeyCode::paste)
  bool wait_past_pause = false;      // unfinished even when the input paused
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
    // F1-F4: xterm's SS3 P-S, and CSI 1;{mods} P-S when modified.
    case 'P': return KeyCode::f1;
    case 'Q': return KeyCode::f2;
    case 'R': return KeyCode::f3;
    case 'S': return KeyCode::f4;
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
    // F1-F12 as rxvt and xterm number them, with gaps where the old keyboards had some.
    case 11: return KeyCode::f1;
    case 12: return KeyCode::f2;
    case 13: return KeyCode::f3;
    case 14: return KeyCode::f4;
    case 15: return KeyCode::f5;
    case 17: return KeyCode::f6;
    case 18: return KeyCode::f7;
    case 19: return KeyCode::f8;
    case 20: return KeyCode::f9;
    case 21: return KeyCode::f10;
    case 23: return KeyCode::f11;
    case 24: return KeyCode::f12;
    default: return std::nullopt;
  }
}

// The linux console's F1-F5: ESC [ [ A to ESC [ [ E. `bytes` starts at the first '['.
Step decode_console_function_key(std::string_view bytes) {
  if (bytes.size() < 3) return {};
  const char letter = bytes[2];
  if (letter >= 'A' && letter <= 'E') return {function_key(letter - 'A' + 1), 3};
  return {std::nullopt, 3};
}

// ESC [ 200 ~ text ESC [ 201 ~. `bytes` starts at the ESC. The text is never read as keys, so
// the whole paste waits until its end arrives, however long the input pauses; only a paste
// larger than any trader types is cut, and its rest then read as keys.
Step decode_bracketed_paste(std::string_view bytes) {
  constexpr std::size_t kLargestPaste = 1 << 20;
  const std::size_t end = bytes.find(kPasteEnd, kPasteStart.size());
  if (end == std::string_view::npos) {
    if (bytes.size() < kPasteStart.size() + kLargestPaste) {
      return Step::unfinished_even_after_pause();
    }
    return Step::pasted(std::string(bytes.substr(kPasteStart.size())), bytes.size());
  }
  const std::size_t text_length = end - kPasteStart.size();
  return Step::pasted(std::string(bytes.substr(kPasteStart.size(), text_length)),
                      end + kPasteEnd.size());
}

// ESC [ params final. `bytes` starts at the '['.
Step decode_csi(std::string_view bytes) {
  if (bytes.size() >= 2 && bytes[1] == '[') return decode_console_function_key(bytes);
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
  if (length == 2 && final_byte == 'I') return {named_key(KeyCode::focus_in), length};
  if (length == 2 && final_byte == 'O') return {named_key(KeyCode::focus_out), length};
  if (auto code = cursor_key(final_byte)) {
    return {named_key(*code, modifiers_from_parameter(params[1])), length};
  }
  if (final_byte == '~') {
    if (auto code = tilde_key(params[0])) {
      return {named_key(*code, modifiers_from_parameter(params[1])), length};
    }
  }
  return {std::nullopt, length};  // mouse, unknown keys: read and dropped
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
    if (bytes.substr(0, kPasteStart.size()) == kPasteStart) return decode_bracketed_paste(bytes);
    Step csi = decode_csi(bytes.substr(1));
    if (csi.length == 0) {
      // A sequence cut off by a pause will not be finished: read it as Alt+[.
      if (more_may_come) return {};
      return {character_key(U'[', kAlt), 2};
    }
    csi.length += 1;
    return csi;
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
  alt.length += 1;
  return alt;
}

bool is_typed_character(const Key& key) {
  return key.code == KeyCode::character && key.mods == kNoMods && key.ch >= 0x20;
}

// Several characters in one read came faster than fingers type: the keys of this read, other
// than focus reports and pastes already bracketed, become one paste of their bytes.
void treat_burst_as_paste(DecodedKeys& out, std::string_view bytes,
                          const std::vector<std::size_t>& starts) {
  std::size_t typed = 0;
  for (const Key& key : out.keys) typed += is_typed_character(key) ? 1 : 0;
  if (typed < kBurstCharacters) return;
  // A held move key repeats faster than fingers type; one such key alone is its presses.
  const bool one_repeated = std::all_of(out.keys.begin(), out.keys.end(), [&](const Key& key) {
    return key == out.keys.front() && repeats_as_presses(key);
  });
  if (one_repeated) return;
  std::vector<Key> kept;
  std::string text;
  std::optional<std::size_t> paste_at;
  for (std::size_t i = 0; i < out.keys.size(); ++i) {
    const Key& key = out.keys[i];
    const bool is_event = key.code == KeyCode::paste || key.code == KeyCode::focus_in ||
                          key.code == KeyCode::focus_out;
    if (is_event) {
      kept.push_back(key);
      continue;
    }
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : out.consumed;
    text.append(bytes.substr(starts[i], end - starts[i]));
    if (!paste_at) {
      paste_at = kept.size();
      kept.push_back(Key{KeyCode::paste});
    }
  }
  kept[*paste_at].ch = static_cast<char32_t>(out.pastes.size());
  out.pastes.push_back(std::move(text));
  out.keys = std::move(kept);
}

}  // namespace

DecodedKeys decode_keys(std::string_view bytes, InputPaused paused, Bursts bursts) {
  DecodedKeys out;
  std::vector<std::size_t> starts;  // where each key's bytes begin, for a burst's text
  while (out.consumed < bytes.size()) {
    const std::string_view rest = bytes.substr(out.consumed);
    Step step = rest[0] == kEsc ? decode_escape(rest, paused) : decode_plain(rest, kNoMods);
    if (step.length == 0) {
      // Unfinished: wait for more bytes, unless the input has paused, when a cut UTF-8
      // character is dropped.
      if (paused == InputPaused::no || step.wait_past_pause) break;
      step.length = 1;
    }
    if (step.key) {
      Key key = *step.key;
      if (step.paste) {
        key.ch = static_cast<char32_t>(out.pastes.size());
        out.pastes.push_back(std::move(*step.paste));
      }
      starts.push_back(out.consumed);
      out.keys.push_back(key);
    }
    out.consumed += step.length;
  }
  if (bursts == Bursts::paste) treat_burst_as_paste(out, bytes, starts);
  return out;
}

}  // namespace vellix_tui
