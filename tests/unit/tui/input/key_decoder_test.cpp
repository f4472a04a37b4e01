// Terminal bytes to keys: one table of the sequences terminals send.
#include "input/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/key_chord.hpp"

namespace vellix_tui {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  InputPaused paused;
  std::vector<std::string> keys;  // chord names
  std::size_t consumed;
};

// Chord names; a paste as "Paste:" and its text.
std::vector<std::string> names(const DecodedKeys& decoded) {
  std::vector<std::string> out;
  for (const Key& key : decoded.keys) {
    if (key.code == KeyCode::paste) {
      out.push_back("Paste:" + decoded.pastes.at(key.ch));
    } else {
      out.push_back(chord_name(key));
    }
  }
  return out;
}

TEST(KeyDecoder, ByteSequences) {
  const auto no = InputPaused::no;
  const auto yes = InputPaused::yes;
  const std::vector<DecodeCase> cases = {
      {"letters", "qj", no, {"q", "j"}, 2},
      {"shifted letter", "C", no, {"Shift+C"}, 1},
      {"symbols", "/?", no, {"/", "?"}, 2},
      {"ctrl-c", "\x03", no, {"Ctrl+C"}, 1},
      {"tab enter backspace", "\t\r\x7f", no, {"Tab", "Enter", "Backspace"}, 3},
      {"newline is enter", "\n", no, {"Enter"}, 1},
      {"arrows csi", "\x1b[A\x1b[B", no, {"Up", "Down"}, 6},
      {"arrows ss3", "\x1bOA\x1bOB", no, {"Up", "Down"}, 6},
      {"back tab", "\x1b[Z", no, {"Shift+Tab"}, 3},
      {"page and delete", "\x1b[5~\x1b[6~\x1b[3~", no, {"PageUp", "PageDown", "Delete"}, 12},
      {"modified arrow", "\x1b[1;5A", no, {"Ctrl+Up"}, 6},
      {"alt digit", "\x1b" "1", no, {"Alt+1"}, 2},
      {"alt letter", "\x1bx", no, {"Alt+x"}, 2},
      {"utf-8 character", "\xc3\xa9", no, {"\xc3\xa9"}, 2},
      {"unknown csi dropped", "\x1b[99~q", no, {"q"}, 6},
      {"space", " ", no, {"Space"}, 1},
      // Function keys: xterm's SS3 and CSI forms (modified too), rxvt's and the console's.
      {"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", no, {"F1", "F2", "F3", "F4"}, 12},
      {"modified f1", "\x1b[1;2P", no, {"Shift+F1"}, 6},
      {"f1-f5 tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", no,
       {"F1", "F2", "F3", "F4", "F5"}, 25},
      {"f6-f12 tilde", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", no,
       {"F6", "F7", "F8", "F9", "F10", "F11", "F12"}, 35},
      {"no f key at 16 or 22", "\x1b[16~\x1b[22~", no, {}, 10},
      {"modified f5", "\x1b[15;5~", no, {"Ctrl+F5"}, 7},
      {"console f1-f5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", no, {"F1", "F2", "F3", "F4", "F5"},
       20},
      {"console unknown", "\x1b[[Zq", no, {"q"}, 5},
      {"cut console f key waits", "\x1b[[", no, {}, 0},
      // Focus reports.
      {"focus in and out", "\x1b[I\x1b[O", no, {"FocusIn", "FocusOut"}, 6},
      {"modified I is no focus report", "\x1b[1;2I", no, {}, 6},
      // Bracketed paste: one event with the text, whatever it holds; never keys.
      {"bracketed paste", "\x1b[200~AAPL\x1b[201~", no, {"Paste:AAPL"}, 16},
      {"paste holds keys and sequences", "\x1b[200~q!\x1b[A\r\x1b[201~j", no,
       {"Paste:q!\x1b[A\r", "j"}, 19},
      {"empty paste", "\x1b[200~\x1b[201~", no, {"Paste:"}, 12},
      {"paste waits for its end", "q\x1b[200~!!!", no, {"q"}, 1},
      {"paste waits past a pause", "\x1b[200~!!!", yes, {}, 0},
      {"cut paste start waits", "\x1b[200", no, {}, 0},
      // A burst of typed characters in one read is a paste of all of its bytes.
      {"burst", "!!!", no, {"Paste:!!!"}, 3},
      {"burst with keys", "\x1b" "1AAPL\r", no, {"Paste:\x1b" "1AAPL\r"}, 7},
      {"burst keeps focus events", "\x1b[Oabc", no, {"FocusOut", "Paste:abc"}, 6},
      {"burst beside bracketed paste", "ab\x1b[200~x\x1b[201~c", no, {"Paste:abc", "Paste:x"}, 16},
      // A held move key repeats within one read: those are presses. Mixed, they are a paste.
      {"held move key", "]]]]]", no, {"]", "]", "]", "]", "]"}, 5},
      {"held minus", "---", no, {"-", "-", "-"}, 3},
      {"two move keys are a paste", "]][", no, {"Paste:]]["}, 3},
      {"move key among text is a paste", "]]]a", no, {"Paste:]]]a"}, 4},
      {"alt chords are no burst", "\x1b" "1\x1b" "2\x1b" "1", no, {"Alt+1", "Alt+2", "Alt+1"}, 6},
      // Waiting for the rest of a sequence.
      {"lone escape waits", "\x1b", no, {}, 0},
      {"cut csi waits", "q\x1b[1;", no, {"q"}, 1},
      {"cut utf-8 waits", "\xc3", no, {}, 0},
      // The input paused: what is there is all there will be.
      {"lone escape after pause", "\x1b", yes, {"Esc"}, 1},
      {"double escape", "\x1b\x1b", yes, {"Esc", "Esc"}, 2},
      {"cut csi after pause", "\x1b[", yes, {"Alt+["}, 2},
      {"cut utf-8 after pause dropped", "\xc3", yes, {}, 1},
      {"invalid byte dropped", "\xffq", no, {"q"}, 2},
  };
  for (const auto& c : cases) {
    const DecodedKeys decoded = decode_keys(c.bytes, c.paused);
    EXPECT_EQ(names(decoded), c.keys) << c.name;
    EXPECT_EQ(decoded.consumed, c.consumed) << c.name;
  }
}

}  // namespace
}  // namespace vellix_tui
