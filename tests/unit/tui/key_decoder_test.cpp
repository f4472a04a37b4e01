// Terminal bytes to keys: one table of the sequences terminals send.
#include "key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_chord.hpp"

namespace vellix_tui {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  InputPaused paused;
  std::vector<std::string> keys;  // chord names
  std::size_t consumed;
};

std::vector<std::string> names(const std::vector<Key>& keys) {
  std::vector<std::string> out;
  for (const Key& key : keys) out.push_back(chord_name(key));
  return out;
}

TEST(KeyDecoder, ByteSequences) {
  const auto no = InputPaused::no;
  const auto yes = InputPaused::yes;
  const std::vector<DecodeCase> cases = {
      {"letters", "qjk", no, {"q", "j", "k"}, 3},
      {"shifted letter", "C", no, {"Shift+C"}, 1},
      {"symbols", "/?!@", no, {"/", "?", "!", "@"}, 4},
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
      {"unknown csi dropped", "\x1b[200~q", no, {"q"}, 7},
      {"focus report dropped", "\x1b[Iq", no, {"q"}, 4},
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
    EXPECT_EQ(names(decoded.keys), c.keys) << c.name;
    EXPECT_EQ(decoded.consumed, c.consumed) << c.name;
  }
}

}  // namespace
}  // namespace vellix_tui
