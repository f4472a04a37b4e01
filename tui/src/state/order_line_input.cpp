// Typing and recalling order lines.
#include "state/order_line_input.hpp"

namespace vellix_tui {

namespace {

// The history is a convenience, not a journal: the oldest lines go.
constexpr std::size_t kHistoryLines = 100;

}  // namespace

void OrderLineInput::open() {
  text.clear();
  recalled = false;
  browsing.reset();
}

void OrderLineInput::type(char32_t ch) {
  // Order lines are ASCII words and numbers; anything else is no part of one.
  if (ch < U' ' || ch >= 0x7F) return;
  text += static_cast<char>(ch);
}

void OrderLineInput::paste(std::string_view pasted) {
  for (const char c : pasted) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!text.empty() && text.back() != ' ') text += ' ';
      continue;
    }
    type(static_cast<unsigned char>(c));
  }
}

void OrderLineInput::erase() {
  if (!text.empty()) text.pop_back();
  if (text.empty()) recalled = false;
}

void OrderLineInput::earlier() {
  if (history.empty()) return;
  browsing = browsing ? (*browsing == 0 ? 0 : *browsing - 1) : history.size() - 1;
  text = history[*browsing];
  recalled = true;
}

void OrderLineInput::later() {
  if (!browsing) return;
  if (*browsing + 1 >= history.size()) {
    // Past the newest: back to an empty line of one's own.
    open();
    return;
  }
  ++*browsing;
  text = history[*browsing];
  recalled = true;
}

void OrderLineInput::remember(std::string resolved) {
  browsing.reset();
  if (!history.empty() && history.back() == resolved) return;
  history.push_back(std::move(resolved));
  if (history.size() > kHistoryLines) history.erase(history.begin());
}

}  // namespace vellix_tui
