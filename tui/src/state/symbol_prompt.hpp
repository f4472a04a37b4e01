// The symbol prompt opened by '/': typed text, and Tab completion from the symbols the screen
// knows and from the broker's symbol search (whose answers arrive later, off the terminal's
// thread).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "state/screen_state.hpp"

namespace vellix_tui {

struct SymbolPrompt {
  std::string text;
  std::string typed;                     // what completion started from
  std::vector<std::string> matches;      // candidates for `typed`, shown under the prompt
  std::size_t next_match = 0;
  std::vector<std::string> found;        // the broker's search answers for `searched`
  std::string searched;

  void type(char32_t ch);
  void erase();
  // Fills `text` with the next candidate; true when the broker should be asked to search
  // for `typed` (not asked yet).
  bool complete(const ScreenState& state);
  // The broker's answers for `for_text`; ignored once the prompt moved on.
  void add_found(const std::string& for_text, std::vector<std::string> symbols,
                 const ScreenState& state);
};

// Every symbol the screen knows (watchlist, positions, orders, instruments) plus `extra`
// that starts with `prefix`, ignoring case, each once, sorted.
[[nodiscard]] std::vector<std::string> symbol_candidates(const ScreenState& state,
                                                         const std::string& prefix,
                                                         const std::vector<std::string>& extra);

}  // namespace vellix_tui
