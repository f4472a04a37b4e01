// `vellix-tui --keys`: what each key does, shown as it is pressed, with nothing connected and
// nothing sent. Traders try every hotkey here before they trust it. Pure: the loop feeds it
// each read of the terminal with the keys decoded from it, and draws it into a Grid.
//
//   KeyTester tester(bindings);
//   tester.record(bytes, decode_keys(bytes, paused));
//   tester.draw(grid);
//   if (tester.quit_requested()) return;
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "input/hotkey_binding.hpp"
#include "input/key_decoder.hpp"
#include "keytester/sample_order.hpp"
#include "view/grid.hpp"

namespace vellix_tui {

struct TestedKey {
  std::string bytes;    // the read it came in, in hex ("1b 31"); empty for later keys of a read
  std::string chord;    // chord_name, or "Paste"
  std::string meaning;  // the binding, the built-in action, or nothing
  std::string order;    // for a binding: what it would send in the sample market

  friend bool operator==(const TestedKey&, const TestedKey&) = default;
};

class KeyTester {
 public:
  explicit KeyTester(std::vector<Binding> bindings, SampleMarket market = {});

  void record(std::string_view bytes, const DecodedKeys& decoded);
  // The newest last; only the latest screenful is kept.
  const std::deque<TestedKey>& keys() const { return keys_; }
  bool quit_requested() const { return quit_; }

  void draw(Grid& grid) const;

 private:
  TestedKey describe(const Key& key) const;

  std::vector<Binding> bindings_;
  SampleMarket market_;
  std::deque<TestedKey> keys_;
  bool quit_ = false;
};

}  // namespace vellix_tui
