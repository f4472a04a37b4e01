// Chord names: modifiers joined by '+', then one key name or one character.
#include "key_chord.hpp"

#include <array>
#include <cctype>
#include <utility>

#include "grid.hpp"

namespace vellix_tui {

namespace {

constexpr std::array<std::pair<std::string_view, KeyCode>, 14> kNamedKeys = {{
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
}};

// ASCII key and modifier names are compared byte by byte; the casts keep bytes above 0x7F from
// reaching tolower as negative values, which it does not accept.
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
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // C3 A9 that gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t ch = lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) ch = (ch << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return ch;
}

}  // namespace

std::optional<Key> parse_chord(std::string_view text) {
  std::uint8_t mods = kNoMods;
  // Split on '+', but a final "+" is the plus key itself ("Ctrl++").
  while (true) {
    const std::size_t plus = text.find('+', 1);
    if (plus == std::string_view::npos) break;
    const std::string_view modifier = text.substr(0, plus);
    if (equal_ignoring_case(modifier, "Shift")) {
      mods |= kShift;
    } else if (equal_ignoring_case(modifier, "Alt") || equal_ignoring_case(modifier, "Meta")) {
      mods |= kAlt;
    } else if (equal_ignoring_case(modifier, "Ctrl") || equal_ignoring_case(modifier, "Control")) {
      mods |= kCtrl;
    } else {
      return std::nullopt;
    }
    text.remove_prefix(plus + 1);
  }
  for (const auto& [name, code] : kNamedKeys) {
    if (equal_ignoring_case(text, name)) {
      if (code == KeyCode::tab && (mods & kShift)) return named_key(KeyCode::back_tab, kShift);
      return named_key(code, mods);
    }
  }
  auto ch = single_character(text);
  if (!ch) return std::nullopt;
  if (mods & kCtrl) {
    // Terminals send Ctrl+letter as one control byte, the same for either case.
    if (*ch < 0x80 && std::isalpha(static_cast<int>(*ch))) {
      ch = static_cast<char32_t>(std::tolower(static_cast<int>(*ch)));
    }
    return character_key(*ch, static_cast<std::uint8_t>(mods & ~kShift));
  }
  if ((mods & kShift) && *ch >= U'a' && *ch <= U'z') ch = *ch - U'a' + U'A';
  return character_key(*ch, static_cast<std::uint8_t>(mods & ~kShift));
}

std::string chord_name(const Key& key) {
  std::string out;
  if (key.mods & kCtrl) out += "Ctrl+";
  if (key.mods & kAlt) out += "Alt+";
  if (key.code == KeyCode::character) {
    if (key.ch >= U'A' && key.ch <= U'Z') out += "Shift+";
    char32_t ch = key.ch;
    if ((key.mods & kCtrl) && ch >= U'a' && ch <= U'z') ch = ch - U'a' + U'A';
    append_utf8(out, ch);
    return out;
  }
  if (key.code == KeyCode::back_tab) return out + "Shift+Tab";
  if (key.mods & kShift) out += "Shift+";
  for (const auto& [name, code] : kNamedKeys) {
    if (code == key.code) return out + std::string(name);
  }
  return out + "?";
}

}  // namespace vellix_tui
