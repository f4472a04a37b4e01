// Typing and completing a symbol.
#include "state/symbol_prompt.hpp"

#include <algorithm>
#include <cctype>
#include <set>


namespace vellix_tui {

namespace {

bool starts_with_ignoring_case(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> symbol_candidates(const ScreenState& state, const std::string& prefix,
                                           const std::vector<std::string>& extra) {
  std::set<std::string> known;
  for (auto& symbol : state.watched_symbols()) known.insert(symbol);
  const auto& app = state.app();
  for (const auto& order : app.orders) {
    if (order.instrument) known.insert(*order.instrument);
  }
  for (const auto& instrument : app.instruments) {
    if (instrument.symbol) known.insert(*instrument.symbol);
  }
  for (const auto& symbol : extra) known.insert(symbol);
  std::vector<std::string> out;
  for (const auto& symbol : known) {
    if (!symbol.empty() && starts_with_ignoring_case(symbol, prefix)) out.push_back(symbol);
  }
  return out;
}

void SymbolPrompt::type(char32_t ch) {
  // Symbols are printable ASCII; anything else is not part of one.
  if (ch <= U' ' || ch >= 0x7F) return;
  text += static_cast<char>(ch);
  typed = text;
  matches.clear();
  next_match = 0;
}

void SymbolPrompt::erase() {
  if (!text.empty()) text.pop_back();
  typed = text;
  matches.clear();
  next_match = 0;
}

bool SymbolPrompt::complete(const ScreenState& state) {
  if (matches.empty()) {
    matches = symbol_candidates(state, typed, searched == typed ? found : std::vector<std::string>{});
    next_match = 0;
  }
  if (!matches.empty()) {
    text = matches[next_match % matches.size()];
    next_match = (next_match + 1) % matches.size();
  }
  const bool ask = !typed.empty() && searched != typed;
  if (ask) {
    searched = typed;
    found.clear();
  }
  return ask;
}

void SymbolPrompt::add_found(const std::string& for_text, std::vector<std::string> symbols,
                             const ScreenState& state) {
  if (for_text != searched) return;
  found = std::move(symbols);
  const std::string shown = text;
  matches = symbol_candidates(state, typed, found);
  // Keep cycling from the candidate on screen.
  auto it = std::find(matches.begin(), matches.end(), shown);
  next_match = it == matches.end() ? 0 : static_cast<std::size_t>(it - matches.begin() + 1) % std::max<std::size_t>(1, matches.size());
}

}  // namespace vellix_tui
