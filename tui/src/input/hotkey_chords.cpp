// The table of hotkey chords.
#include "input/hotkey_chords.hpp"

#include <array>

namespace vellix_tui {

namespace {

constexpr std::uint8_t kCtrlShift = kCtrl | kShift;

constexpr std::array kRules = {
    ChordRule{KeyGroup::letter, kNoMods, true, "letter"},
    ChordRule{KeyGroup::letter, kShift, true, "upper case"},
    ChordRule{KeyGroup::letter, kAlt, true, "Esc, letter"},
    ChordRule{KeyGroup::letter, kCtrl, true, "control byte"},
    ChordRule{KeyGroup::letter, kCtrlShift, false,
              "Ctrl+Shift with a letter sends the same byte as Ctrl alone"},
    ChordRule{KeyGroup::digit, kNoMods, true, "digit"},
    ChordRule{KeyGroup::digit, kShift, false, "Shift with a digit depends on the keyboard layout"},
    ChordRule{KeyGroup::digit, kAlt, true, "Esc, digit"},
    ChordRule{KeyGroup::digit, kCtrl, false, "Ctrl with a digit is not sent alike by all terminals"},
    ChordRule{KeyGroup::symbol, kNoMods, true, "character"},
    // Whichever keys type it: "Shift+!" and "!" are the same chord.
    ChordRule{KeyGroup::symbol, kShift, true, "character"},
    ChordRule{KeyGroup::symbol, kAlt, true, "Esc, character"},
    ChordRule{KeyGroup::symbol, kCtrl, false, "Ctrl with a symbol is not sent alike by all terminals"},
    ChordRule{KeyGroup::named, kNoMods, true, "key"},
    ChordRule{KeyGroup::named, kShift, false, "this key takes no modifiers"},
    ChordRule{KeyGroup::named, kAlt, false, "this key takes no modifiers"},
    ChordRule{KeyGroup::named, kCtrl, false, "this key takes no modifiers"},
    ChordRule{KeyGroup::screen_only, kNoMods, false, "Tab, Esc and Backspace belong to the screen"},
    ChordRule{KeyGroup::screen_only, kShift, false, "Tab, Esc and Backspace belong to the screen"},
    ChordRule{KeyGroup::screen_only, kAlt, false, "Tab, Esc and Backspace belong to the screen"},
    ChordRule{KeyGroup::screen_only, kCtrl, false, "Tab, Esc and Backspace belong to the screen"},
};

// Control bytes that are other keys, or that the terminal acts on itself; and the two Alt
// chords whose bytes open an escape sequence (ESC [ is CSI, ESC O is SS3).
constexpr std::array kExceptions = {
    ChordException{kCtrl, U'i', "Ctrl+I is the Tab key"},
    ChordException{kCtrl, U'm', "Ctrl+M is the Enter key"},
    ChordException{kCtrl, U'j', "Ctrl+J is the Enter key"},
    ChordException{kCtrl, U'h', "Ctrl+H is the Backspace key"},
    ChordException{kCtrl, U'[', "Ctrl+[ is the Esc key"},
    ChordException{kCtrl, U'c', "Ctrl+C is the terminal's interrupt"},
    ChordException{kCtrl, U'z', "Ctrl+Z is the terminal's suspend"},
    ChordException{kCtrl, U's', "Ctrl+S is the terminal's stop"},
    ChordException{kCtrl, U'q', "Ctrl+Q is the terminal's start"},
    ChordException{kCtrl, U'\\', "Ctrl+\\ is the terminal's quit"},
    ChordException{kAlt, U'[', "Alt+[ begins an escape sequence"},
    ChordException{kAlt, U'O', "Alt+O begins an escape sequence"},
};

constexpr std::array kNamedGroup = {
    KeyCode::enter, KeyCode::up,   KeyCode::down,      KeyCode::left,
    KeyCode::right, KeyCode::home, KeyCode::end,       KeyCode::page_up,
    KeyCode::page_down, KeyCode::del,
};

std::optional<KeyGroup> group_of(const Key& key) {
  if (key.code == KeyCode::character) {
    const char32_t ch = key.ch;
    if (ch == U' ') return KeyGroup::named;
    if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z')) return KeyGroup::letter;
    if (ch >= U'0' && ch <= U'9') return KeyGroup::digit;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return std::nullopt;  // not a printable key
    return KeyGroup::symbol;
  }
  if (key.code >= KeyCode::f1 && key.code <= KeyCode::f12) return KeyGroup::named;
  for (const KeyCode code : kNamedGroup) {
    if (key.code == code) return KeyGroup::named;
  }
  switch (key.code) {
    case KeyCode::tab:
    case KeyCode::back_tab:
    case KeyCode::escape:
    case KeyCode::backspace: return KeyGroup::screen_only;
    default: return std::nullopt;
  }
}

}  // namespace

std::span<const ChordRule> chord_rules() { return kRules; }
std::span<const ChordException> chord_exceptions() { return kExceptions; }

std::optional<std::string_view> chord_refusal(const WrittenChord& chord) {
  const auto group = group_of(chord.key);
  if (!group) return "not a key a terminal sends";
  const Key sent = chord_key(chord);
  if (sent.code == KeyCode::character) {
    for (const ChordException& exception : kExceptions) {
      if ((chord.mods & exception.mods) == exception.mods && sent.ch == exception.ch) {
        return exception.why;
      }
    }
  }
  // Every row the chord's modifiers cover must allow it: one per modifier, and the rows of
  // combinations (Ctrl+Shift) that are refused although each part alone is not.
  for (const ChordRule& rule : kRules) {
    if (rule.group != *group || rule.allowed) continue;
    const bool covered = rule.modifier == kNoMods ? chord.mods == kNoMods
                                                  : (chord.mods & rule.modifier) == rule.modifier;
    if (covered) return rule.meaning;
  }
  return std::nullopt;
}

}  // namespace vellix_tui
