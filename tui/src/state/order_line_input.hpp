// The text of the order line opened by `o` and the earlier lines Up and Down bring back.
// Whether a line came back from the history is kept: such a line is always asked about
// before it is sent, as the trader may not have read it again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellix_tui {

struct OrderLineInput {
  std::string text;
  bool recalled = false;
  std::vector<std::string> history;     // oldest first, each with its symbol written in
  std::optional<std::size_t> browsing;  // the history line on show, while Up/Down move

  // A fresh line; the history stays.
  void open();
  void type(char32_t ch);
  // Printable text of a paste; its line ends and control characters are dropped, so a paste
  // never presses Enter.
  void paste(std::string_view pasted);
  void erase();
  void earlier();
  void later();
  // A sent line, kept for recall (the same line twice in a row is kept once).
  void remember(std::string resolved);
};

}  // namespace vellix_tui
