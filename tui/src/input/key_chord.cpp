// Chord names: modifiers joined by '+', then one key name or one character.
#include "input/key_chord.hpp"

#include <array>
#include <cctype>
#include <utility>

#include "base/utf8_cells.hpp"

namespace vellix_tui {

namespace {

constexpr std::array<std::pair<std::string_view, KeyCode>, 26> kNamedKeys = {{
    {"Enter", KeyCode::enter},
    {"Esc", KeyCode::escape},
    {"Tab", KeyCode::tab},
    {"Backspace", KeyCode::backspace},
    {"Up", KeyCode::up},
    {"Down", KeyCode::down},
    {"Left", KeyCode::left},
    {"Right", KeyCode::right},
    {"Home", KeyCode::home},
    {"End", KeyCode::end},
    {"PageUp", KeyCode::page_up},
    {"PageDown", KeyCode::page_down},
    {"Delete", KeyCode::del},
    {"BackTab", KeyCode::back_tab},
    {"F1", KeyCode::f1},
    {"F2", KeyCode::f2},
    {"F3", KeyCode::f3},
    {"F4", KeyCode::f4},
    {"F5", KeyCode::f5},
    {"F6", KeyCode::f6},
    {"F7", KeyCode::f7},
    {"F8", KeyCode::f8},
    {"F9", KeyCode::f9},
    {"F10", KeyCode::f10},
    {"F11", KeyCode::f11},
    {"F12", KeyCode::f12},
}};

// The space bar is a character, but a chord written as " " would be lost in a file.
constexpr std::string_view kSpaceName = "Space";

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// One code point, or absent when the text is not exactly one UTF-8 character.
std::optional<char32_t> single_character(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (text.size() != length) return std::nullopt;
  if (length == 1) return lead;
  char32_t ch = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) ch = (ch << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return ch;
}

}  // namespace

std::optional<WrittenChord> read_chord(std::string_view text) {
  WrittenChord out;
  // Split on '+', but a final "+" is the plus key itself ("Ctrl++").
  while (true) {
    const std::size_t plus = text.find('+', 1);
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = text.substr(0, plus);
    if (equal_ignoring_case(modifier, "Shift")) {
      out.mods |= kShift;
    } else if (equal_ignoring_case(modifier, "Alt") || equal_ignoring_case(modifier, "Meta")) {
      out.mods |= kAlt;
    } else if (equal_ignoring_case(modifier, "Ctrl") || equal_ignoring_case(modifier, "Control")) {
      out.mods |= kCtrl;
    } else {
      return std::nullopt;
    }
    text.remove_prefix(plus + 1);
  }
  for (const auto& [name, code] : kNamedKeys) {
    if (equal_ignoring_case(text, name)) {
      out.key = named_key(code);
      return out;
    }
  }
  if (equal_ignoring_case(text, kSpaceName)) {
    out.key = character_key(U' ');
    return out;
  }
  auto ch = single_character(text);
  if (!ch) return std::nullopt;
  out.key = character_key(*ch);
  return out;
}

Key chord_key(const WrittenChord& chord) {
  const std::uint8_t mods = chord.mods;
  const Key& key = chord.key;
  if (key.code != KeyCode::character) {
    if (key.code == KeyCode::tab && (mods & kShift)) return named_key(KeyCode::back_tab, kShift);
    return named_key(key.code, mods);
  }
  char32_t ch = key.ch;
  if (mods & kCtrl) {
    // Terminals send Ctrl+letter as one control byte, the same for either case.
    if (ch < 0x80 && std::isalpha(static_cast<int>(ch))) {
      ch = static_cast<char32_t>(std::tolower(static_cast<int>(ch)));
    }
    return character_key(ch, static_cast<std::uint8_t>(mods & ~kShift));
  }
  if ((mods & kShift) && ch >= U'a' && ch <= U'z') ch = ch - U'a' + U'A';
  return character_key(ch, static_cast<std::uint8_t>(mods & ~kShift));
}

std::optional<Key> parse_chord(std::string_view text) {
  auto chord = read_chord(text);
  if (!chord) return std::nullopt;
  return chord_key(*chord);
}

std::string chord_name(const Key& key) {
  std::string out;
  if (key.mods & kCtrl) out += "Ctrl+";
  if (key.mods & kAlt) out += "Alt+";
  if (key.code == KeyCode::character) {
    if (key.ch == U' ') return out + std::string(kSpaceName);
    if (key.ch >= U'A' && key.ch <= U'Z') out += "Shift+";
    char32_t ch = key.ch;
    if ((key.mods & kCtrl) && ch >= U'a' && ch <= U'z') ch = ch - U'a' + U'A';
    append_utf8(out, ch);
    return out;
  }
  switch (key.code) {
    case KeyCode::back_tab: return out + "Shift+Tab";
    case KeyCode::paste: return "Paste";
    case KeyCode::focus_in: return "FocusIn";
    case KeyCode::focus_out: return "FocusOut";
    default: break;
  }
  if (key.mods & kShift) out += "Shift+";
  for (const auto& [name, code] : kNamedKeys) {
    if (code == key.code) return out + std::string(name);
  }
  return out + "?";
}

}  // namespace vellix_tui
